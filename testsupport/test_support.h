// Helpers for the tests: temporary folders, scoped settings, and binding
// flat functions by ordinal from the built library as a client does.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "exports/qlcrypt_flat.h"
#include "platform/module.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string base = (std::filesystem::temp_directory_path() / "qlcrypt-XXXXXX").string();
    if (!mkdtemp(&base[0])) throw std::runtime_error("mkdtemp failed");
    path_ = base;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets QLCRYPT_<name> (or removes it for nullopt) and restores the old value.
class ScopedSetting {
 public:
  ScopedSetting(const std::string &name, std::optional<std::string> value)
      : var_("QLCRYPT_" + name) {
    if (const char *old = getenv(var_.c_str())) old_ = old;
    if (value)
      setenv(var_.c_str(), value->c_str(), 1);
    else
      unsetenv(var_.c_str());
  }
  ~ScopedSetting() {
    if (old_)
      setenv(var_.c_str(), old_->c_str(), 1);
    else
      unsetenv(var_.c_str());
  }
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

}  // namespace testing_support
