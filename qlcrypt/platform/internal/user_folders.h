// The user's own folders, where the folder settings have their defaults.
#pragma once

#include <string>

namespace platform {

enum class UserFolder {
  State,    // logs (POSIX: XDG_STATE_HOME; Windows: %LOCALAPPDATA%)
  Config,   // settings, the registry store (XDG_CONFIG_HOME; %APPDATA%)
  Data,     // the software token (XDG_DATA_HOME; %LOCALAPPDATA%)
  Runtime,  // lock files (XDG_RUNTIME_DIR, else the cache; %LOCALAPPDATA%)
};

// The user's folder of that kind with tail ("/" between names) appended, in
// the file system's form.
std::string userFolder(UserFolder kind, const std::string &tail);

}  // namespace platform
