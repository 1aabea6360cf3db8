// The registry key under HKEY_LOCAL_MACHINE where a client application keeps
// its "InstallPath" and "Language" values.
#pragma once

#include <string>

namespace codeconv {

inline std::string applicationKey(const std::string &application) {  // the registry key of the application
  return "SOFTWARE\\ZRB\\" + application + "\\Application";
}

}  // namespace codeconv
