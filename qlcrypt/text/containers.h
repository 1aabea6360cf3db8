// Shared container types. Byte strings are std::string; StringMap keys are
// ordered byte-wise as unsigned bytes (std::char_traits<char> compares so),
// case-sensitive, a proper prefix first.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

using StringMap = std::map<std::string, std::string>;
using StringList = std::vector<std::string>;
using StringPairList = std::vector<std::pair<std::string, std::string>>;
using StringMapList = std::vector<StringMap>;
using StringTable = std::vector<StringList>;
