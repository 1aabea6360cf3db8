// Helpers for the tests: temporary folders, scoped settings, and binding
// flat functions by ordinal from the built library as a client does.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/module.h"
#include "testsupport/temp_dir.h"

namespace testing_support {

// Sets QLCRYPT_<name> (or removes it for nullopt) and restores the old value.
class ScopedSetting {
 public:
  ScopedSetting(const std::string &name, std::optional<std::string> value)
      : var_("QLCRYPT_" + name) {
    old_ = platform::environmentVariable(var_);
    platform::setEnvironmentVariable(var_, value);
  }
  ~ScopedSetting() { platform::setEnvironmentVariable(var_, old_); }
  ScopedSetting(const ScopedSetting &) = delete;
  ScopedSetting &operator=(const ScopedSetting &) = delete;

 private:
  std::string var_;
  std::optional<std::string> old_;
};

// The built libqlcrypt, loaded once per test process as a client loads it.
inline platform::ModuleHandle library() {
  static platform::ModuleHandle h = [] {
    std::string err;
    platform::ModuleHandle m = platform::loadModule(QLCRYPT_LIBRARY_FILE, &err);
    if (!m) throw std::runtime_error("cannot load " QLCRYPT_LIBRARY_FILE ": " + err);
    return m;
  }();
  return h;
}

// The flat function with that ordinal, as its pointer type Fn (a Name_fn of
// exports/qlcrypt_flat.h).
template <typename Fn>
Fn ordinal(unsigned n) {
  void *p = platform::procByOrdinal(library(), n);
  if (!p) throw std::runtime_error("ordinal " + std::to_string(n) + " is not exported");
  return reinterpret_cast<Fn>(p);
}

// The flat function Name bound by its ordinal, typed by Name_fn.
#define QLCRYPT_BIND(Name) ::testing_support::ordinal<Name##_fn>(QLCRYPT_ORDINAL_##Name)

inline std::string sourcePath(const std::string &rel) { return std::string(QLCRYPT_SOURCE_DIR) + "/" + rel; }

// True in the Windows build (its system library loads), for the places where
// the system's own answers differ from the Linux build's (text conversion of
// bad input).
inline bool windowsBuild() {
  platform::ModuleHandle kernel = platform::loadModule("kernel32.dll");
  platform::freeModule(kernel);
  return kernel != nullptr;
}

// True when the Windows build runs under Wine (its ntdll tells its version).
// Wine accepts a file's access list and reports its own default list back,
// so owner-only access is checked on Linux and real Windows only.
inline bool runningUnderWine() {
  platform::ModuleHandle ntdll = platform::loadModule("ntdll.dll");
  const bool wine = ntdll && platform::procByName(ntdll, "wine_get_version");
  platform::freeModule(ntdll);
  return wine;
}

}  // namespace testing_support
