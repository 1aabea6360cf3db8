// Paths. Callers give a path as ANSI text in the CODEPAGE setting's code
// page with "\" (or "/") between names; the file system knows it by another
// name: UTF-8 on Linux, wide text on Windows. A "\" separates names only
// where it is a whole character: the trail byte 0x5C of a two-byte GBK or
// Big5 character is part of that character.
//
// Folders given by settings and names the code makes itself are already in
// the file system's form and are used as they are (settingPath, joinPath).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// The pieces of ANSI text between the occurrences of sep (an ASCII byte)
// that are whole characters in the process's code page, left to right; the
// text after the last one is the final piece (empty text: one empty piece).
QLCRYPT_API std::vector<std::string> splitAnsiText(std::string_view text, char sep);

// ANSI text with each "A".."Z" that is a whole character in the process's
// code page lower-cased; the trail bytes of multi-byte characters are kept
// as they are (GBK B0 41 and B0 61 are two characters).
QLCRYPT_API std::string asciiLowerAnsi(std::string_view text);

// A caller's ANSI path as wide text, every separator turned into sep.
// nullopt when the path is not valid text in the code page or the code
// page is unusable: such a path names no file.
QLCRYPT_API std::optional<std::u16string> widePath(std::string_view ansiPath, char16_t sep);

// A caller's ANSI path as the file system's name (UTF-8 with "/" on Linux);
// nullopt as for widePath. Every open, save, lock or listing of a caller's
// path goes through this.
QLCRYPT_API std::optional<std::string> fileSystemPath(std::string_view ansiPath);

// folder + "/" + name (no doubled separator), both in the file system's
// form; nothing in them is converted.
QLCRYPT_API std::string joinPath(const std::string &folder, const std::string &name);
// A folder setting (LOG_DIR, REGISTRY_DIR, TOKEN_DIR, LOCK_DIR): an
// environment value, so already in the file system's form (UTF-8 on
// Linux, where "\" is always a whole character), with "\" turned into "/".
QLCRYPT_API std::string settingPath(const std::string &name);

}  // namespace platform
