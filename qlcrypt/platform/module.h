// Modules and ordinals. A module handle is what loading a shared library
// returns; procByOrdinal finds a flat function by its ordinal through the
// module's resolver (ExportByOrdinal), as GetProcAddress does on Windows.
#pragma once

#include <map>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// A loaded module (dlopen's handle; HMODULE on Windows), null for none.
using ModuleHandle = void *;
// The resolver of a module built from export definitions, exported by the
// name ExportByOrdinal (exports/qlcrypt_flat.h declares the library's own).
using OrdinalResolver = void *(*)(unsigned ordinal);

// Null on failure, with the loader's text in *error when given.
QLCRYPT_API ModuleHandle loadModule(const std::string &path, std::string *error = nullptr);
// Unloads a module that loadModule gave; null is ignored.
QLCRYPT_API void freeModule(ModuleHandle module);
// Null when the module has no resolver or the ordinal is not listed.
QLCRYPT_API void *procByOrdinal(ModuleHandle module, unsigned ordinal);
// The function exported under that name; null when there is none.
QLCRYPT_API void *procByName(ModuleHandle module, const char *name);
// The module's exports that carry a name, by ordinal, as its export table
// lists them (Windows). Empty on ELF, whose resolver ordinals carry no names.
QLCRYPT_API std::map<unsigned, std::string> namedExports(ModuleHandle module);
// The file of the loaded module that holds address; empty when unknown.
QLCRYPT_API std::string moduleFileOf(const void *address);
// The version a module file states, "1.1.0": its version resource on
// Windows, its name's ".so.1.1.0" (after symbolic links) on Linux; empty when
// it states none.
QLCRYPT_API std::string moduleFileVersion(const std::string &file);
// Keeps the module that holds address loaded until the process ends. A module
// whose thread_local objects have destructors calls it before their first
// use: Windows runs those destructors when the thread ends, also after the
// module was unloaded (glibc keeps such a module loaded by itself, so this
// does nothing on POSIX).
QLCRYPT_API void keepModuleLoaded(const void *address);

}  // namespace platform
