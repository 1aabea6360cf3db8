// Name lists of the SKF functions (devices, applications, containers): names
// each ended by a NUL, the list by one more NUL.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace token::skf {

// The names of a list in the first `size` bytes of buf. nullopt when a name
// does not end (NUL) within them; the list ends at its double NUL or at the
// end of the bytes after a name's NUL (some modules count no list NUL), and
// bytes after its end are not read. An empty list: size 0 or a leading NUL.
std::optional<std::vector<std::string>> parseNameList(const char *buf, size_t size);

// The list of names, its ending NULs included; names are non-empty and hold
// no NUL (others are left out).
std::string makeNameList(const std::vector<std::string> &names);

}  // namespace token::skf
