// Shared container types. Byte strings are std::string; StringMap keys are
// ordered byte-wise as unsigned bytes (std::char_traits<char> compares so),
// case-sensitive, a proper prefix first.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Key to value, one value per key.
using StringMap = std::map<std::string, std::string>;
// Texts in order.
using StringList = std::vector<std::string>;
// (key, value) entries in order, duplicate keys allowed.
using StringPairList = std::vector<std::pair<std::string, std::string>>;
// Records in order.
using StringMapList = std::vector<StringMap>;
// Rows of fields.
using StringTable = std::vector<StringList>;
