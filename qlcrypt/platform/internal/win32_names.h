// Internal to the Win32 bodies of the seam. The seam's file-system names are
// UTF-8 with "/" (or "\") between names on every system (platform/paths.h);
// the Win32 functions take them as wide names with "\".
#pragma once

#include <string>

namespace platform {

// The wide form of a file-system name; empty when it is not valid UTF-8.
std::wstring wideName(const std::string &name);
// A wide name (a folder entry, a module file) in the file-system form.
std::string utf8Name(const std::wstring &name);

}  // namespace platform
