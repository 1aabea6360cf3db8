// JSON text of the tool's results.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Text (UTF-8) as a JSON string, quoted.
std::string jsonString(const std::string &utf8);
// The items (JSON texts each) as an array.
std::string jsonArray(const std::vector<std::string> &items);

// A JSON object built member by member, in order; keys are names without
// spaces (camelCase). Strings are UTF-8.
class JsonObject {
 public:
  JsonObject &string(const std::string &key, const std::string &utf8);
  JsonObject &number(const std::string &key, long long value);
  JsonObject &boolean(const std::string &key, bool value);
  JsonObject &null(const std::string &key);
  // A member whose value is JSON text already (an array, an object).
  JsonObject &raw(const std::string &key, const std::string &json);
  // "{...}", without a line feed.
  std::string str() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

// The JSON of a failure: {"error": text, "status": code}.
std::string jsonError(const std::string &utf8, int status);

}  // namespace cli
