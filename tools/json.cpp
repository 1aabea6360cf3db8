// JSON text of the tool's results.
#include <cstdio>

#include "tools/json.h"

namespace cli {

std::string jsonString(const std::string &utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonArray(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

JsonObject &JsonObject::raw(const std::string &key, const std::string &json) {
  members_ += (members_.empty() ? "" : ", ") + jsonString(key) + ": " + json;
  return *this;
}

JsonObject &JsonObject::string(const std::string &key, const std::string &utf8) { return raw(key, jsonString(utf8)); }
JsonObject &JsonObject::number(const std::string &key, long long value) { return raw(key, std::to_string(value)); }
JsonObject &JsonObject::boolean(const std::string &key, bool value) { return raw(key, value ? "true" : "false"); }
JsonObject &JsonObject::null(const std::string &key) { return raw(key, "null"); }

std::string jsonError(const std::string &utf8, int status) {
  return JsonObject().string("error", utf8).number("status", status).str();
}

}  // namespace cli
