// The installation folder of the registry value "InstallPath" as a prefix of
// file names: a separator is added unless it ends with one ("\" as a whole
// character, not the trail byte of a GBK character, or "/").
#pragma once

#include <string>

#include "qlcrypt/platform/paths.h"

namespace codeconv {

inline std::string folderPrefix(std::string folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  if (platform::splitAnsiText(folder, '\\').back().empty()) return folder;
  return folder + '\\';
}

}  // namespace codeconv
