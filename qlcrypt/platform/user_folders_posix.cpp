#include "qlcrypt/platform/internal/user_folders.h"

#include "qlcrypt/platform/environment.h"

namespace platform {

// $XDG_<var>, else ~/<fallback> (/tmp without a home), then the tail.
std::string userFolder(UserFolder kind, const std::string &tail) {
  const char *var = "XDG_STATE_HOME";
  const char *fallback = ".local/state";
  switch (kind) {
    case UserFolder::State: break;
    case UserFolder::Config: var = "XDG_CONFIG_HOME", fallback = ".config"; break;
    case UserFolder::Data: var = "XDG_DATA_HOME", fallback = ".local/share"; break;
    case UserFolder::Runtime: var = "XDG_RUNTIME_DIR", fallback = ".cache"; break;
  }
  std::string base = environmentVariable(var).value_or(std::string());
  if (base.empty()) {
    std::string home = environmentVariable("HOME").value_or(std::string());
    if (home.empty()) home = "/tmp";
    base = home + "/" + fallback;
  }
  return base + "/" + tail;
}

}  // namespace platform
