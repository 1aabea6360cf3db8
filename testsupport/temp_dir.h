// Temporary folders of the tests (TempDir), shared with a second process
// that runs the test again over the same files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qlcrypt/platform/environment.h"

namespace testing_support {

// The variable that gives a second process, which runs the test again over
// the first one's files, the folders of its TempDirs.
inline const char kSharedTempDirsVariable[] = "QLCRYPT_TEST_TEMPDIRS";

// A fresh folder under the system's temporary folder, removed with its
// contents. Its path is in the file system's form (UTF-8, "/" between
// names, also on Windows); std::filesystem
// takes such names through std::filesystem::u8path.
//
// In a process started with kSharedTempDirsVariable (TempDir::alive() of the
// process that started it), the TempDirs are, in the order made, those
// folders instead, and are left in place.
class TempDir {
 public:
  TempDir() {
    if (std::optional<std::string> shared = nextShared()) {
      path_ = *shared;
      owned_ = false;
      return;
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = "qlcrypt-";
      for (int i = 0; i < 10; ++i) name += digits[random() % 36];
      std::error_code ec;
      // create_directory is false for a folder that exists already.
      if (std::filesystem::create_directory(base / name, ec)) path_ = (base / name).generic_u8string();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().alive.push_back(path_);
  }
  ~TempDir() {
    if (!owned_) return;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      auto &alive = registry().alive;
      alive.erase(std::find(alive.begin(), alive.end(), path_));
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  // The folders of this process's TempDirs, oldest first, one a line.
  static std::string alive() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::string out;
    for (const std::string &p : registry().alive) out += p + "\n";
    return out;
  }

 private:
  struct Registry {
    Registry() {
      std::istringstream in(platform::environmentVariable(kSharedTempDirsVariable).value_or(""));
      for (std::string line; std::getline(in, line);)
        if (!line.empty()) shared.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> alive;
    std::vector<std::string> shared;  // of kSharedTempDirsVariable
    size_t taken = 0;
  };
  static Registry &registry() {
    static Registry r;
    return r;
  }
  static std::optional<std::string> nextShared() {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.taken == r.shared.size()) return std::nullopt;
    return r.shared[r.taken++];
  }

  std::string path_;
  bool owned_ = true;
};

}  // namespace testing_support
