// The sessions of a token library, by the handles of ZRBSign_Init. The calls
// that take no handle act on the calling thread's most recently opened
// session that is still open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/module.h"

namespace token::common {

template <typename Session>
class SessionTable {
 public:
  // Adds the session, current on this thread from now on; its handle (positive).
  int32_t open(std::shared_ptr<Session> s) {
    std::lock_guard<std::mutex> g(mutex_);
    int32_t h = next_;
    while (sessions_.count(h) || h <= 0) h = (h <= 0 || h == INT32_MAX) ? 1 : h + 1;
    next_ = h == INT32_MAX ? 1 : h + 1;
    sessions_[h] = std::move(s);
    threadHandles().push_back(h);
    return h;
  }

  // Takes the session out of the table; null when the handle is not open.
  std::shared_ptr<Session> close(int32_t handle) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return nullptr;
    std::shared_ptr<Session> s = it->second;
    sessions_.erase(it);
    std::vector<int32_t> &mine = threadHandles();
    auto pos = std::find(mine.begin(), mine.end(), handle);
    if (pos != mine.end()) mine.erase(pos);
    return s;
  }

  std::shared_ptr<Session> current() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<int32_t> &mine = threadHandles();
    while (!mine.empty()) {
      auto it = sessions_.find(mine.back());
      if (it != sessions_.end()) return it->second;
      mine.pop_back();  // closed elsewhere
    }
    return nullptr;
  }

  size_t size() {
    std::lock_guard<std::mutex> g(mutex_);
    return sessions_.size();
  }

  // Runs f with no session open; false (f not run) while sessions are open.
  template <typename F>
  bool whenEmpty(F &&f) {
    std::lock_guard<std::mutex> g(mutex_);
    return sessions_.empty() && f();
  }

  // The last error of the calling thread when it has no session.
  static std::u16string &threadLastError() {
    keepLoaded();
    thread_local std::u16string text;
    return text;
  }

 private:
  static std::vector<int32_t> &threadHandles() {
    keepLoaded();
    thread_local std::vector<int32_t> handles;
    return handles;
  }

  // The thread_local objects above end with their threads, which may outlive
  // a load of this module (platform/module.h).
  static void keepLoaded() {
    static const bool kept = (platform::keepModuleLoaded(reinterpret_cast<const void *>(&keepLoaded)), true);
    (void)kept;
  }

  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<Session>> sessions_;
  int32_t next_ = 1;
};

}  // namespace token::common
