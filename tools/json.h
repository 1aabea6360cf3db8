// JSON text of the tool's results.
#pragma once

#include <string>

namespace cli {

// Text (UTF-8) as a JSON string, quoted.
std::string jsonString(const std::string &utf8);

}  // namespace cli
