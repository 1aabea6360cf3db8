/*
 * Reads and replaces whole document files, converting the caller's path first; a path that cannot
 * be converted fails before any file is touched.
 */
#include "qlcrypt/config/internal/doc_text.h"

#include <optional>

#include "qlcrypt/platform/files.h"

namespace config {

bool readDocumentFile(const std::string &path, bool create, std::string &out) {
  // Emptied first, so an early failure leaves no old text behind.
  out.clear();
  std::optional<std::string> name = platform::fileSystemPath(path);
  if (!name) return false;
  if (create && !platform::createFileIfMissing(*name)) return false;
  return platform::readWholeFile(*name, out);
}

bool writeDocumentFile(const std::string &path, std::string_view content) {
  std::optional<std::string> name = platform::fileSystemPath(path);
  return name && platform::replaceFileAtomically(*name, content);
}

}  // namespace config
