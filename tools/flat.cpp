#include "tools/flat.h"

#include <map>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/platform/module.h"
#include "tools/cli.h"

namespace cli {
namespace {

platform::ModuleHandle module() {
  static platform::ModuleHandle m = [] {
    std::string err;
    platform::ModuleHandle h = platform::loadModule(libraryFile(), &err);
    if (!h) throw Failure("cannot load " + libraryFile() + ": " + err);
    return h;
  }();
  return m;
}

}  // namespace

std::string libraryFile() {
  // The library this tool is linked with, wherever the loader found it.
  std::string file = platform::moduleFileOf(reinterpret_cast<const void *>(&Base64::Encode));
  if (file.empty()) throw Failure("cannot tell the library's file");
  return file;
}

void *flatByOrdinal(unsigned ordinal) {
  // A Windows DLL numbers its named exports too (classes, MyPublicKey): an
  // ordinal that carries a name is none of the flat functions.
  static const std::map<unsigned, std::string> named = platform::namedExports(module());
  void *p = platform::procByOrdinal(module(), ordinal);
  if (!p || named.count(ordinal)) throw Failure("the library exports no ordinal " + std::to_string(ordinal));
  return p;
}

void *flatByName(const char *name) {
  void *p = platform::procByName(module(), name);
  if (!p) throw Failure(std::string("the library exports no ") + name);
  return p;
}

LibraryBuffer::~LibraryBuffer() {
  if (p_) FLAT(TokenFreeBuffer)(p_);
}

std::string_view LibraryBuffer::view() const {
  if (!p_ || len_ < 0) return std::string_view();
  return std::string_view(reinterpret_cast<const char *>(p_), static_cast<size_t>(len_));
}

std::string LibraryBuffer::bytes() const {
  if (!p_ || len_ < 0) return std::string();
  return std::string(reinterpret_cast<const char *>(p_), static_cast<size_t>(len_));
}

}  // namespace cli
