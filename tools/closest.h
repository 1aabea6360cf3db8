// The closest word, for "did you mean".
#pragma once

#include <string>
#include <vector>

namespace CLI {
class Validator;
}

namespace cli {

// The candidate closest to word in spelling, or "" when none is close.
std::string closest(const std::string &word, const std::vector<std::string> &candidates);
// "; did you mean \"NAME\"?" of the closest candidate, or "" when none is close.
std::string didYouMean(const std::string &word, const std::vector<std::string> &candidates);
// A check that a value is one of the names; a wrong value is told with the
// closest name. The names are listed in the option's type ("{a,b}"), for the
// help and the bash completion.
CLI::Validator choices(const std::vector<std::string> &names);

}  // namespace cli
