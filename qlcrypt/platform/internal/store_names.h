// File names of the names that the registry store and the single-instance
// check keep on disk. A name is written as its own bytes, escaped; a name
// whose escaped form does not fit one file name goes by a fixed-length name
// made from its SHA-256 digest instead, in a folder that records the real
// name in a file of its own.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The longest file name (in bytes) that the file systems take.
constexpr size_t kMaxFileNameBytes = 255;
// The file of a digest-named folder that holds the real name.
constexpr const char *kRealNameFile = ".name";

// A byte string as one portable file name: "%", "/", "\", control bytes and
// a leading "." are written as %XX, so the result is never "." or "..", never
// starts with "." and never holds a separator.
std::string escapeFileName(const std::string &name);
// The bytes of an escaped name; nullopt for a name escapeFileName never gives.
std::optional<std::string> unescapeFileName(const std::string &fileName);

// "%L" and the 64 lower-case hex digits of SHA-256(key): never an escaped
// name. Empty when the digest cannot be made.
std::string digestFileName(const std::string &key);

}  // namespace platform
