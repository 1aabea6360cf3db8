#include "qlcrypt/platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> environmentVariable(const std::string &name) {
  const char *v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> environmentBytes(const std::string &name) { return environmentVariable(name); }

bool setEnvironmentVariable(const std::string &name, const std::optional<std::string> &value) {
  return (value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str())) == 0;
}

}  // namespace platform
