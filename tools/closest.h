// The closest word, for "did you mean".
#pragma once

#include <string>
#include <vector>

namespace cli {

// The candidate closest to word in spelling, or "" when none is close.
std::string closest(const std::string &word, const std::vector<std::string> &candidates);

}  // namespace cli
