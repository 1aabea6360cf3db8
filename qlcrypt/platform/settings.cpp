#include "qlcrypt/platform/settings.h"

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/internal/user_folders.h"

#include <cerrno>
#include <cstdlib>

namespace platform {
std::string settingDefault(const std::string &name) {
  if (name == "SYM_IV") return "morning ";
  if (name == "SM4_IV") return "morning morning ";
  if (name == "RC4_DEFAULT_KEY") return "wpk294";
  if (name == "FACTORY_PIN") return "407153";
  if (name == "CODEPAGE") return "936";
  if (name == "LOG_DIR") return userFolder(UserFolder::State, "qlcrypt");
  if (name == "REGISTRY_DIR") return userFolder(UserFolder::Config, "qlcrypt/registry");
  if (name == "TOKEN_DIR") return userFolder(UserFolder::Data, "qlcrypt/token");
  if (name == "CONFIG_KEY_FILE") return userFolder(UserFolder::Config, "qlcrypt/config.key");
  if (name == "TOKEN_PIN_LIMIT") return "10";
  if (name == "TOKEN_KEY_BITS") return "2048";
  if (name == "TOKEN_KEY_ALG") return "rsa";
  if (name == "LOCK_DIR") return userFolder(UserFolder::Runtime, "qlcrypt/locks");
  if (name == "TOKEN_PIN_ITERATIONS") return "100000";
  if (name == "TOKEN_LIBRARY") return QLCRYPT_DEFAULT_TOKEN_LIBRARY;
  if (name == "TOKEN_MODULE") return QLCRYPT_DEFAULT_TOKEN_MODULE;
  // The SKF module of the token library over SKF (a maker's: no default),
  // and the application and container it uses (empty: chosen by its rule).
  if (name == "SKF_MODULE" || name == "SKF_APPLICATION" || name == "SKF_CONTAINER") return std::string();
  return std::string();
}

namespace {

// Settings used as bytes: the IVs and the default key, and the factory PIN,
// which is taken as the client's PINs are, as text in the ANSI code page.
bool bytesSetting(const std::string &name) {
  return name == "SYM_IV" || name == "SM4_IV" || name == "RC4_DEFAULT_KEY" || name == "FACTORY_PIN";
}

}  // namespace

std::string setting(const std::string &name) {
  const std::string var = "QLCRYPT_" + name;
  std::optional<std::string> v = bytesSetting(name) ? environmentBytes(var) : environmentVariable(var);
  return v ? *v : settingDefault(name);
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
