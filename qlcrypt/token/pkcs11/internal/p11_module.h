// PKCS#11 modules as the token library uses them: loaded from the TOKEN_MODULE
// setting, initialised once per process for threaded callers (the module's own
// locking, CKF_OS_LOCKING_OK) and finalised at the exit of the process or the
// unload of the token library, each while it still works, the last
// initialised first.
#pragma once

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace token::pkcs11 {

class Module {
 public:
  CK_FUNCTION_LIST *f = nullptr;

  // C_OpenSession and C_CloseSession, counted (openSessions).
  CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE &session);
  void closeSession(CK_SESSION_HANDLE session);

  // Logins belong to the whole process, not to one session: one of our
  // sessions at a time holds the login of a token. Waits until no other
  // holder is left; false when the wait ran out.
  bool acquireLogin(CK_SLOT_ID slot, const void *owner, std::chrono::milliseconds wait);
  void releaseLogin(CK_SLOT_ID slot, const void *owner);

 private:
  friend class Modules;
  std::mutex loginMutex_;
  std::condition_variable loginFree_;
  std::map<CK_SLOT_ID, const void *> holders_;
};

// PKCS#11 sessions that this library opened and has not closed, over all modules.
size_t openModuleSessions();

// The module of the current TOKEN_MODULE setting, initialised; null when it
// cannot be loaded or initialised, with the path and the reason in *problem.
Module *currentModule(std::string *problem = nullptr);

// Finalises every module so that the next use initialises it again (a module
// may see tokens that another process made only then). Only while no session
// of the token library is open; false otherwise.
bool finaliseModules();

}  // namespace token::pkcs11
