#include "config/internal/doc_text.h"

#include <cstdio>
#include <optional>

#include "platform/files.h"

namespace config {

bool readDocumentFile(const std::string &path, bool create, std::string &out) {
  out.clear();
  std::optional<std::string> name = platform::fileSystemPath(path);
  if (!name) return false;
  if (create) {
    // Opening for appending creates a missing file and never changes an
    // existing one.
    std::FILE *f = std::fopen(name->c_str(), "ab");
    if (!f) return false;
    if (std::fclose(f) != 0) return false;
  }
  return platform::readWholeFile(*name, out);
}

bool writeDocumentFile(const std::string &path, std::string_view content) {
  std::optional<std::string> name = platform::fileSystemPath(path);
  return name && platform::replaceFileAtomically(*name, content);
}

}  // namespace config
