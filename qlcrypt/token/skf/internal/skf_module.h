// A maker's SKF module, loaded at run time with its functions bound by name:
// the plain name first, and failing that the __stdcall decorations that some
// makers' Windows modules export instead (_Name@N, Name@N, N the bytes of
// the arguments). A function the module lacks stays null and is named by
// missing().
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/platform/module.h"
#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

struct SkfFunctions {
#define SKF_POINTER_MEMBER(name, params, stack) PFN_##name name = nullptr;
  SKF_FUNCTIONS(SKF_POINTER_MEMBER)
#undef SKF_POINTER_MEMBER
};

class SkfModule {
 public:
  // Null when the module does not load, with "<path>: <the system's reason>" in error.
  static std::unique_ptr<SkfModule> load(const std::string &path, std::string &error);
  ~SkfModule();
  SkfModule(const SkfModule &) = delete;
  SkfModule &operator=(const SkfModule &) = delete;

  const std::string &path() const { return path_; }
  const SkfFunctions &fn() const { return f_; }
  // The names of the functions the module lacks.
  const std::vector<std::string> &missing() const { return missing_; }
  // The name under which the module exports the function; empty when it lacks it.
  std::string exportName(const std::string &function) const;

 private:
  SkfModule() = default;
  std::string path_;
  platform::ModuleHandle handle_ = nullptr;
  SkfFunctions f_;
  std::map<std::string, std::string> bound_;
  std::vector<std::string> missing_;
};

}  // namespace token::skf
