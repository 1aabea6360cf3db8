// Name lists of the SKF functions (devices, applications, containers): names
// each ended by a NUL, the list by one more NUL.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

// The names of a list in the first `size` bytes of buf. nullopt when a name
// does not end (NUL) within them; the list ends at its double NUL or at the
// end of the bytes after a name's NUL (some modules count no list NUL), and
// bytes after its end are not read. An empty list: size 0 or a leading NUL.
std::optional<std::vector<std::string>> parseNameList(const char *buf, size_t size);

// The list of names, its ending NULs included; names are non-empty and hold
// no NUL (others are left out).
std::string makeNameList(const std::vector<std::string> &names);

// The largest name list taken from a module.
constexpr SKF_ULONG kMaxNameList = 1u << 20;

// A module's name list through its length query (call(nullptr, &n), then
// call(buffer, &n)), asked again when the list grew in between. nullopt with
// the module's code in rv when a call fails; with rv SAR_OK when the list is
// longer than kMaxNameList, the module says it wrote more than the buffer
// holds, or the list does not end within the bytes written.
std::optional<std::vector<std::string>> fetchNameList(const std::function<SKF_ULONG(char *, SKF_ULONG *)> &call,
                                                      SKF_ULONG &rv);

}  // namespace token::skf
