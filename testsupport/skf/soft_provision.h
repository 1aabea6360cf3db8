// Keys of the software SKF module made through the module's own exports
// (SKFSOFT_CreateDevice, SKFSOFT_CreateReader, SKFSOFT_RemoveKey), for test
// programs that link libqlcrypt: on Windows such a program cannot also link
// the store's static part, which carries a second copy of the platform code.
// The module is loaded from the file given, as the SKF library loads it.
#pragma once

#include <string>

#include "qlcrypt/platform/module.h"

#define SKFSOFT_PROVISION_CALL  // cdecl: the same name in every build

namespace skfsoft {

using CreateDevice_fn = int(SKFSOFT_PROVISION_CALL *)(const char *, const char *, const char *, const char *, unsigned);
using ReaderCall_fn = int(SKFSOFT_PROVISION_CALL *)(const char *, const char *);

class ModuleProvisioning {
 public:
  explicit ModuleProvisioning(const std::string &moduleFile) : module_(platform::loadModule(moduleFile, &error_)) {
    if (!module_) return;
    create_ = reinterpret_cast<CreateDevice_fn>(platform::procByName(module_, "SKFSOFT_CreateDevice"));
    reader_ = reinterpret_cast<ReaderCall_fn>(platform::procByName(module_, "SKFSOFT_CreateReader"));
    remove_ = reinterpret_cast<ReaderCall_fn>(platform::procByName(module_, "SKFSOFT_RemoveKey"));
    if (!create_ || !reader_ || !remove_) error_ = moduleFile + " lacks the provisioning exports";
  }
  ~ModuleProvisioning() { platform::freeModule(module_); }
  ModuleProvisioning(const ModuleProvisioning &) = delete;
  ModuleProvisioning &operator=(const ModuleProvisioning &) = delete;

  // Empty when the module and its exports were found.
  const std::string &error() const { return error_; }
  // A reader (made when missing) with a fresh key: one application, its user
  // PIN and tries as given, the admin PIN 12345678.
  bool createDevice(const std::string &root, const std::string &reader, const std::string &serial,
                    const std::string &userPin, unsigned userRetries) const {
    return create_ && create_(root.c_str(), reader.c_str(), serial.c_str(), userPin.c_str(), userRetries) == 1;
  }
  bool createReader(const std::string &root, const std::string &reader) const {
    return reader_ && reader_(root.c_str(), reader.c_str()) == 1;
  }
  // Pulls the key out of the reader (the reader stays).
  bool removeKey(const std::string &root, const std::string &reader) const {
    return remove_ && remove_(root.c_str(), reader.c_str()) == 1;
  }

 private:
  std::string error_;
  platform::ModuleHandle module_ = nullptr;
  CreateDevice_fn create_ = nullptr;
  ReaderCall_fn reader_ = nullptr, remove_ = nullptr;
};

}  // namespace skfsoft
