/*
 * Loads a library that exports the SKF calls and fills a table of typed pointers from it. A
 * function that is found gets its pointer and the export name that matched; one that isn't goes on
 * the missing list and the load still succeeds, so callers check that list before calling through
 * the table.
 */
#include "qlcrypt/token/skf/internal/skf_module.h"

namespace token::skf {
namespace {

// The function's address under its plain or decorated names; the name found in *as.
void *bind(platform::ModuleHandle module, const std::string &name, unsigned stack, std::string *as) {
  const std::string suffix = "@" + std::to_string(stack);
  // On 32-bit Windows stdcall adds the argument bytes: with 12 the order is SKF_EnumDev,
  // _SKF_EnumDev@12, SKF_EnumDev@12.
  for (const std::string &candidate : {name, "_" + name + suffix, name + suffix}) {
    if (void *p = platform::procByName(module, candidate.c_str())) {
      *as = candidate;
      return p;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SkfModule> SkfModule::load(const std::string &path, std::string &error) {
  std::string reason;
  platform::ModuleHandle handle = platform::loadModule(path, &reason);
  if (!handle) {
    error = path + ": " + (reason.empty() ? std::string("cannot be loaded") : reason);
    return nullptr;
  }
  std::unique_ptr<SkfModule> m(new SkfModule);
  m->path_ = path;
  m->handle_ = handle;
  std::string as;
#define SKF_BIND(name, params, stack)                                          \
  if (void *p = bind(handle, #name, stack, &as)) {                             \
    m->f_.name = reinterpret_cast<PFN_##name>(p);                              \
    m->bound_[#name] = as;                                                     \
  } else {                                                                     \
    m->missing_.push_back(#name);                                              \
  }
  SKF_FUNCTIONS(SKF_BIND)
#undef SKF_BIND
  return m;
}

// Pointers taken from the table are dead after this.
SkfModule::~SkfModule() { platform::freeModule(handle_); }

std::string SkfModule::exportName(const std::string &function) const {
  auto it = bound_.find(function);
  return it == bound_.end() ? std::string() : it->second;
}

}  // namespace token::skf
