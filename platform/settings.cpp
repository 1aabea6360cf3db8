#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// $XDG_<var> or ~/<fallback>, then the tail.
std::string userFolder(const char *xdgVar, const char *fallback, const char *tail) {
  std::string base = env(xdgVar);
  if (base.empty()) {
    std::string home = env("HOME");
    if (home.empty()) home = "/tmp";
    base = home + "/" + fallback;
  }
  return base + "/" + tail;
}

}  // namespace

std::string settingDefault(const std::string &name) {
  if (name == "SYM_IV") return "morning ";
  if (name == "RC4_DEFAULT_KEY") return "wpk294";
  if (name == "FACTORY_PIN") return "407153";
  if (name == "CODEPAGE") return "936";
  if (name == "LOG_DIR") return userFolder("XDG_STATE_HOME", ".local/state", "qlcrypt");
  if (name == "REGISTRY_DIR") return userFolder("XDG_CONFIG_HOME", ".config", "qlcrypt/registry");
  if (name == "TOKEN_DIR") return userFolder("XDG_DATA_HOME", ".local/share", "qlcrypt/token");
  if (name == "CONFIG_KEY_FILE") return userFolder("XDG_CONFIG_HOME", ".config", "qlcrypt/config.key");
  if (name == "TOKEN_PIN_LIMIT") return "10";
  if (name == "TOKEN_KEY_BITS") return "2048";
  if (name == "LOCK_DIR") return userFolder("XDG_RUNTIME_DIR", ".cache", "qlcrypt/locks");
  if (name == "TOKEN_PIN_ITERATIONS") return "100000";
  if (name == "TOKEN_LIBRARY") return QLCRYPT_DEFAULT_TOKEN_LIBRARY;
  if (name == "TOKEN_MODULE") return QLCRYPT_DEFAULT_TOKEN_MODULE;
  return std::string();
}

std::string setting(const std::string &name) {
  const char *v = std::getenv(("QLCRYPT_" + name).c_str());
  return v ? std::string(v) : settingDefault(name);
}

std::optional<long> settingInt(const std::string &name) {
  std::string s = setting(name);
  if (s.empty()) return std::nullopt;
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace platform
