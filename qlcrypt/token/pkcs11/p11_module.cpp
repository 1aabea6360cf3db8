#include "qlcrypt/token/pkcs11/internal/p11_module.h"

#include <cstdlib>
#include <memory>
#include <vector>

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
  std::string problem;  // why the module cannot be used, when it cannot
};

}  // namespace

// Every module asked for, by path. A module stays loaded until the token
// library is unloaded; finaliseModules only finalises.
//
// A module may register exit handlers and static destructors of its own in
// C_Initialize; after those have run, C_Finalize would use what they tore
// down. So each C_Initialize of ours is followed by an exit handler
// (atexit) that finalises every module still initialised, the last
// initialised first: handlers run in the reverse order of registration, so
// the first of them to run comes before the destructors of every module
// initialised so far. In a shared library the C runtime runs the handlers of
// atexit at the unload of the library as well (glibc's __cxa_finalize, the
// DLL's own table on Windows), before the destructor below unloads the modules.
class Modules {
 public:
  ~Modules() {
    std::lock_guard<std::mutex> g(mutex_);
    finaliseAll();
    for (auto &e : entries_) platform::freeModule(e.second->library);
    gone_ = true;
  }

  Module *get(const std::string &path, std::string *problem);

  Module *getLocked(const std::string &path, std::string *problem) {
    std::unique_ptr<Entry> &e = entries_[path];
    if (!e) e = std::make_unique<Entry>();
    auto unusable = [&](const std::string &why) -> Module * {
      if (problem) *problem = why;
      return nullptr;
    };
    if (path.empty()) return unusable("TOKEN_MODULE is empty");
    if (!e->library) {
      std::string reason;
      e->library = platform::loadModule(path, &reason);
      auto getList = reinterpret_cast<CK_C_GetFunctionList>(platform::procByName(e->library, "C_GetFunctionList"));
      bool listed = getList && getList(&e->module.f) == CKR_OK && e->module.f;
      if (!e->library)  // the loader's reason names the file as a rule
        e->problem = reason.find(path) == std::string::npos ? path + ": " + reason : reason;
      else if (!listed)
        e->problem = path + ": no PKCS#11 module (C_GetFunctionList fails or is missing)";
      if (!listed) {
        e->module.f = nullptr;
        platform::freeModule(e->library);
        e->library = nullptr;
      }
    }
    if (!e->library) return unusable(e->problem);
    if (!e->initialised) {
      CK_C_INITIALIZE_ARGS args{};
      args.flags = CKF_OS_LOCKING_OK;
      CK_RV rv = e->module.f->C_Initialize(&args);
      if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return unusable(path + ": C_Initialize fails with code " + std::to_string(rv));
      e->initialised = true;
      e->ours = rv == CKR_OK;  // another part of the process owns it otherwise
      if (e->ours) {
        initialised_.push_back(e.get());
        std::atexit(finaliseAtExit);
      }
    }
    return &e->module;
  }

  // Finalises the modules we initialised, the last initialised first.
  void finaliseAll() {
    for (auto it = initialised_.rbegin(); it != initialised_.rend(); ++it)
      (*it)->module.f->C_Finalize(nullptr);  // closes its sessions
    initialised_.clear();
    for (auto &e : entries_) {
      e.second->initialised = false;
      std::lock_guard<std::mutex> g(e.second->module.loginMutex_);
      e.second->module.holders_.clear();
    }
  }

  std::mutex mutex_;

 private:
  static void finaliseAtExit();

  std::map<std::string, std::unique_ptr<Entry>> entries_;
  std::vector<Entry *> initialised_;  // by us, in the order of C_Initialize
  static bool gone_;                  // destroyed: the exit handlers have nothing left to do
};

bool Modules::gone_ = false;

namespace {

Modules &modules() {
  static Modules m;
  return m;
}

}  // namespace

void Modules::finaliseAtExit() {
  if (!gone_) finaliseModules();
}

Module *Modules::get(const std::string &path, std::string *problem) {
  std::lock_guard<std::mutex> g(mutex_);
  return getLocked(path, problem);
}

Module *currentModule(std::string *problem) { return modules().get(platform::setting("TOKEN_MODULE"), problem); }

bool finaliseModules() {
  Modules &m = modules();
  std::lock_guard<std::mutex> g(m.mutex_);
  m.finaliseAll();
  return true;
}

}  // namespace token::pkcs11
