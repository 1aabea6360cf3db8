// Files: whole-file reads, atomic replacement, and the system's paths, which
// are written with "\" and joined here with the native separator.
#pragma once

#include <string>
#include <string_view>

#include "platform/compiler.h"

namespace platform {

// False when the file cannot be opened or read whole; out is then empty.
QLCRYPT_API bool readWholeFile(const std::string &path, std::string &out);

// Writes content to a temporary file in the same folder, flushes it to disk
// and renames it over path, so that path holds either the old or the new
// bytes, never a mix. False (old file untouched) on any failure.
QLCRYPT_API bool replaceFileAtomically(const std::string &path, std::string_view content);

// A path with every "\" turned into the native separator.
QLCRYPT_API std::string nativePath(const std::string &path);
// folder + separator + name (no doubled separator), in native form.
QLCRYPT_API std::string joinPath(const std::string &folder, const std::string &name);

QLCRYPT_API bool fileExists(const std::string &path);
QLCRYPT_API bool isDirectory(const std::string &path);
// Creates the folder and its missing parents; true when it exists afterwards.
QLCRYPT_API bool makeDirectories(const std::string &path);
QLCRYPT_API bool removeFile(const std::string &path);

}  // namespace platform
