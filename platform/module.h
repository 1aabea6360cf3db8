// Modules and ordinals. A module handle is what loading a shared library
// returns; procByOrdinal finds a flat function by its ordinal through the
// module's resolver (ExportByOrdinal), as GetProcAddress does on Windows.
#pragma once

#include <string>

#include "platform/compiler.h"

namespace platform {

using ModuleHandle = void *;
// The resolver of a module built from export definitions, exported by the
// name ExportByOrdinal (exports/qlcrypt_flat.h declares the library's own).
using OrdinalResolver = void *(*)(unsigned ordinal);

// Null on failure, with the loader's text in *error when given.
QLCRYPT_API ModuleHandle loadModule(const std::string &path, std::string *error = nullptr);
QLCRYPT_API void freeModule(ModuleHandle module);
// Null when the module has no resolver or the ordinal is not listed.
QLCRYPT_API void *procByOrdinal(ModuleHandle module, unsigned ordinal);
QLCRYPT_API void *procByName(ModuleHandle module, const char *name);
// The file of the loaded module that holds address; empty when none does.
QLCRYPT_API std::string moduleFileOf(const void *address);

}  // namespace platform
