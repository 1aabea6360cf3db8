#include "qlcrypt/platform/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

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

std::string moduleFileVersion(const std::string &file) {
  std::error_code ec;
  std::string real = std::filesystem::canonical(file, ec).filename().string();
  size_t so = ec ? std::string::npos : real.find(".so.");
  return so == std::string::npos ? std::string() : real.substr(so + 4);
}

void keepModuleLoaded(const void *) {}

}  // namespace platform
