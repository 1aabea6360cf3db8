#include "config/doc_text.h"

#include <cstdio>

#include "platform/files.h"

namespace config_detail {

bool readDocumentFile(const std::string &path, bool create, std::string &out) {
  out.clear();
  if (create) {
    // Opening for appending creates a missing file and never changes an
    // existing one.
    std::FILE *f = std::fopen(platform::nativePath(path).c_str(), "ab");
    if (!f) return false;
    if (std::fclose(f) != 0) return false;
  }
  return platform::readWholeFile(path, out);
}

}  // namespace config_detail
