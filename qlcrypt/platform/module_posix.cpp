#include "qlcrypt/platform/module.h"

#include <dlfcn.h>

namespace platform {

ModuleHandle loadModule(const std::string &path, std::string *error) {
  ModuleHandle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char *e = dlerror();
    *error = e ? e : "cannot load module";
  }
  return h;
}

void freeModule(ModuleHandle module) {
  if (module) dlclose(module);
}

void *procByName(ModuleHandle module, const char *name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

std::map<unsigned, std::string> namedExports(ModuleHandle) { return {}; }

std::string moduleFileOf(const void *address) {
  Dl_info info{};
  if (dladdr(address, &info) && info.dli_fname) return info.dli_fname;
  return std::string();
}

void *procByOrdinal(ModuleHandle module, unsigned ordinal) {
  auto resolve = reinterpret_cast<OrdinalResolver>(procByName(module, "ExportByOrdinal"));
  return resolve ? resolve(ordinal) : nullptr;
}

void keepModuleLoaded(const void *) {}

}  // namespace platform
