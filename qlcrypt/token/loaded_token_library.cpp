#include "qlcrypt/token/internal/loaded_token_library.h"

#include <map>
#include <memory>
#include <mutex>

#include "qlcrypt/platform/internal/load_hook.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/settings.h"

namespace {

struct Loaded {
  platform::ModuleHandle module = nullptr;
  TokenLibrary functions{};
  std::string error;  // when the library could not be used
};

std::mutex loadMutex;
// Every library asked for, by setting value; failures are remembered too, so
// that a missing library is not searched for on every call.
std::map<std::string, std::unique_ptr<Loaded>> *libraries = nullptr;

void setUp() { libraries = new std::map<std::string, std::unique_ptr<Loaded>>(); }

void release() {
  std::lock_guard<std::mutex> g(loadMutex);
  for (auto &entry : *libraries) platform::freeModule(entry.second->module);
  delete libraries;
  libraries = nullptr;
}

const platform::LoadHook hook(setUp, release);

template <typename Fn>
bool find(platform::ModuleHandle m, const char *name, Fn &fn, std::string &error) {
  fn = reinterpret_cast<Fn>(platform::procByName(m, name));
  if (!fn) error = std::string("missing ") + name;
  return fn != nullptr;
}

std::unique_ptr<Loaded> load(const std::string &path) {
  auto l = std::make_unique<Loaded>();
  if (path.empty()) {
    l->error = "TOKEN_LIBRARY is empty";
    return l;
  }
  l->module = platform::loadModule(path, &l->error);
  if (!l->module) return l;
  TokenLibrary &f = l->functions;
  platform::ModuleHandle m = l->module;
  std::string &e = l->error;
  bool ok = true;
#define QLCRYPT_TOKEN_FIND(name) ok = ok && find(m, "ZRBSign_" #name, f.name, e);
  QLCRYPT_TOKEN_FUNCTIONS(QLCRYPT_TOKEN_FIND)
#undef QLCRYPT_TOKEN_FIND
  if (!ok) {
    platform::freeModule(l->module);
    l->module = nullptr;
  }
  return l;
}

}  // namespace

const TokenLibrary *tokenLibrary(std::string *error) {
  const std::string path = platform::setting("TOKEN_LIBRARY");
  std::lock_guard<std::mutex> g(loadMutex);
  if (!libraries) {
    if (error) *error = "library is unloading";
    return nullptr;
  }
  std::unique_ptr<Loaded> &slot = (*libraries)[path];
  if (!slot) slot = load(path);
  if (!slot->module) {
    if (error) *error = slot->error;
    return nullptr;
  }
  return &slot->functions;
}
