#include "qlcrypt/token/pkcs11/internal/p11_module.h"

#include <memory>

#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/settings.h"

namespace token::pkcs11 {

namespace {
std::atomic<size_t> moduleSessions{0};
}  // namespace

CK_RV Module::openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE &session) {
  CK_RV rv = f->C_OpenSession(slot, flags, nullptr, nullptr, &session);
  if (rv == CKR_OK)
    ++moduleSessions;
  else
    session = CK_INVALID_HANDLE;
  return rv;
}

void Module::closeSession(CK_SESSION_HANDLE session) {
  if (f->C_CloseSession(session) == CKR_OK) --moduleSessions;
}

size_t openModuleSessions() { return moduleSessions.load(); }

bool Module::acquireLogin(CK_SLOT_ID slot, const void *owner, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> g(loginMutex_);
  bool free = loginFree_.wait_for(g, wait, [&] {
    auto it = holders_.find(slot);
    return it == holders_.end() || it->second == owner;
  });
  if (free) holders_[slot] = owner;
  return free;
}

void Module::releaseLogin(CK_SLOT_ID slot, const void *owner) {
  {
    std::lock_guard<std::mutex> g(loginMutex_);
    auto it = holders_.find(slot);
    if (it == holders_.end() || it->second != owner) return;
    holders_.erase(it);
  }
  loginFree_.notify_all();
}

namespace {

struct Entry {
  platform::ModuleHandle library = nullptr;
  Module module;
  bool initialised = false;
  bool ours = false;  // initialised by us, so finalised by us
};

}  // namespace

// Every module asked for, by path. A module stays loaded until the token
// library is unloaded; finaliseModules only finalises.
class Modules {
 public:
  ~Modules() {
    std::lock_guard<std::mutex> g(mutex_);
    finaliseAll();
    for (auto &e : entries_) platform::freeModule(e.second->library);
  }

  Module *get(const std::string &path);

  Module *getLocked(const std::string &path) {
    std::unique_ptr<Entry> &e = entries_[path];
    if (!e) e = std::make_unique<Entry>();
    if (!e->library && !path.empty()) {
      e->library = platform::loadModule(path);
      auto getList = reinterpret_cast<CK_C_GetFunctionList>(platform::procByName(e->library, "C_GetFunctionList"));
      if (!getList || getList(&e->module.f) != CKR_OK || !e->module.f) {
        e->module.f = nullptr;
        platform::freeModule(e->library);
        e->library = nullptr;
      }
    }
    if (!e->library) return nullptr;
    if (!e->initialised) {
      CK_C_INITIALIZE_ARGS args{};
      args.flags = CKF_OS_LOCKING_OK;
      CK_RV rv = e->module.f->C_Initialize(&args);
      if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return nullptr;
      e->initialised = true;
      e->ours = rv == CKR_OK;  // another part of the process owns it otherwise
    }
    return &e->module;
  }

  void finaliseAll() {
    for (auto &e : entries_) {
      if (e.second->initialised && e.second->ours) e.second->module.f->C_Finalize(nullptr);  // closes its sessions
      e.second->initialised = false;
      std::lock_guard<std::mutex> g(e.second->module.loginMutex_);
      e.second->module.holders_.clear();
    }
  }

  std::mutex mutex_;

 private:
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

namespace {

Modules &modules() {
  static Modules m;
  return m;
}

// Made once a module was initialised: at exit its destructor runs before the
// destructors of the modules, which were registered earlier, so that they are
// finalised while they still work. At an unload of the token library it runs
// as well.
struct Finaliser {
  ~Finaliser() { finaliseModules(); }
};

}  // namespace

Module *Modules::get(const std::string &path) {
  Module *m;
  {
    std::lock_guard<std::mutex> g(mutex_);
    m = getLocked(path);
  }
  if (m) {
    static Finaliser finaliser;
    (void)finaliser;
  }
  return m;
}

Module *currentModule() { return modules().get(platform::setting("TOKEN_MODULE")); }

bool finaliseModules() {
  Modules &m = modules();
  std::lock_guard<std::mutex> g(m.mutex_);
  m.finaliseAll();
  return true;
}

}  // namespace token::pkcs11
