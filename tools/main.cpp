// qlcrypt: the command-line tool over the library.
//   qlcrypt ordinals          load the library and list the flat functions it exports by ordinal
//   qlcrypt base64 encode     standard input to Base64 on standard output
//   qlcrypt base64 decode     Base64 on standard input to bytes on standard output
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "codec/base64.h"
#include "exports/qlcrypt_flat.h"
#include "platform/module.h"

namespace {

int usage() {
  std::cerr << "usage: qlcrypt ordinals\n"
               "       qlcrypt base64 encode|decode < input > output\n";
  return 2;
}

// The file the library was loaded from: the one this tool is linked with.
std::string libraryPath() {
  std::string file = platform::moduleFileOf(reinterpret_cast<const void *>(&Base64::Encode));
  return file.empty() ? "libqlcrypt.so.1" : file;
}

int listOrdinals() {
  std::string err;
  std::string path = libraryPath();
  platform::ModuleHandle lib = platform::loadModule(path, &err);
  if (!lib) {
    std::cerr << "qlcrypt: cannot load " << path << ": " << err << "\n";
    return 1;
  }
  int found = 0;
  for (unsigned n = 1; n < 1000; ++n) {
    if (platform::procByOrdinal(lib, n)) {
      std::cout << "ordinal " << n << "\n";
      ++found;
    }
  }
  // The release entry point takes null and does nothing: a safe first call.
  if (auto release = reinterpret_cast<TokenFreeBuffer_fn>(platform::procByOrdinal(lib, QLCRYPT_ORDINAL_TokenFreeBuffer)))
    release(nullptr);
  std::cout << found << " flat functions in " << path << "\n";
  platform::freeModule(lib);
  return found > 0 ? 0 : 1;
}

int base64(const std::string &mode) {
  std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (mode == "encode") {
    std::cout << Base64::Encode(in) << "\n";
    return 0;
  }
  if (mode == "decode") {
    std::string out = Base64::Decode(in);
    if (out.empty() && !in.empty()) {
      std::cerr << "qlcrypt: input is not Base64\n";
      return 1;
    }
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "ordinals" && argc == 2) return listOrdinals();
  if (cmd == "base64" && argc == 3) return base64(argv[2]);
  return usage();
}
