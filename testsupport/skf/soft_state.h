// The software SKF module's handles and calls: every call takes the module's
// one lock (the module is safe to call from several threads), finds its
// handles (SAR_INVALIDHANDLEERR for one it did not give or closed), checks
// that the key is still in its reader (SAR_DEVICE_REMOVED once it is out or
// replaced) and turns any exception into SAR_FAIL.
//
// Logins belong to an open application handle: closing it, or a wrong PIN
// of the same type, ends them.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "testsupport/skf/soft_store.h"

#if defined(_WIN32)
#define SKFSOFT_EXPORT extern "C" __declspec(dllexport)
#else
#define SKFSOFT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Every function of the declarations, as the module exports it.
#define SKFSOFT_DECLARE(name, params, stack) SKFSOFT_EXPORT SKF_ULONG SKFAPI name params;
SKF_FUNCTIONS(SKFSOFT_DECLARE)
#undef SKFSOFT_DECLARE

namespace skfsoft {

struct DevObj {
  std::string reader, id;
};
struct AppObj {
  uintptr_t dev = 0;
  std::string name;
  bool user = false, admin = false;
  Secret appKey;  // open while someone is logged in
};
struct ConObj {
  uintptr_t app = 0;
  std::string name;
};
// A session key and the cipher started with it.
struct KeyObj {
  uintptr_t dev = 0;
  SKF_ULONG alg = 0;
  Secret key;
  crypto::CipherCtx ctx;
  bool encrypt = false, pad = false;
};
struct HashObj {
  uintptr_t dev = 0;
  crypto::MdCtx md;
};

// What a container call works on: its key's record, application and container.
struct ContainerCall {
  DevObj *dev;
  AppObj *app;
  ConObj *con;
  Device *device;
  Application *application;
  Container *container;
  std::string binding;
};

class State {
 public:
  static State &get();
  std::mutex mutex;
  Store store() const { return Store::fromEnvironment(); }

  std::map<uintptr_t, DevObj> devs;
  std::map<uintptr_t, AppObj> apps;
  std::map<uintptr_t, ConObj> cons;
  std::map<uintptr_t, KeyObj> keys;
  std::map<uintptr_t, HashObj> hashes;

  uintptr_t next() { return ++last_; }
  template <typename T>
  static T *find(std::map<uintptr_t, T> &m, const void *h) {
    auto it = m.find(reinterpret_cast<uintptr_t>(h));
    return it == m.end() ? nullptr : &it->second;
  }
  // The device of a handle that is still connected; null otherwise.
  DevObj *devOf(uintptr_t dev) { return find(devs, reinterpret_cast<void *>(dev)); }

  // Runs change on the record of the device dev is connected to.
  SKF_ULONG onDevice(DevObj &dev, const std::function<SKF_ULONG(Device &, bool &)> &change);
  // Runs change on the application of an application handle.
  SKF_ULONG onApplication(const void *h, const std::function<SKF_ULONG(AppObj &, Device &, Application &, bool &)> &change);
  // Runs change on the container of a container handle.
  SKF_ULONG onContainer(const void *h, const std::function<SKF_ULONG(ContainerCall &, bool &)> &change);

 private:
  uintptr_t last_ = 0x5000;
};

// Runs the body under the module's lock; SAR_FAIL for any exception.
SKF_ULONG guarded(const std::function<SKF_ULONG(State &)> &body);

// The length-query convention: out null asks for the length (*outLen set);
// a short buffer gives SAR_BUFFER_TOO_SMALL with the length needed.
SKF_ULONG giveBytes(const std::string &data, void *out, SKF_ULONG *outLen);

// A C text argument of at most max bytes; false for null or longer.
bool textArg(const char *s, size_t max, std::string &out);

}  // namespace skfsoft
