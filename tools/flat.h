// The library's flat functions, bound by ordinal from the loaded library as
// a client binds them: FLAT(TokenSign) is the function of ordinal 25 with
// its documented signature.
#pragma once

#include <string>
#include <string_view>

#include "qlcrypt/exports/qlcrypt_flat.h"

namespace cli {

// The flat function of that ordinal; throws Failure when it is missing.
void *flatByOrdinal(unsigned ordinal);
// A named export of the library (MyPublicKey).
void *flatByName(const char *name);
// The file the library was loaded from.
std::string libraryFile();

// Holds memory that the library allocated for the caller and gives it back
// through the release entry point (ordinal 4).
class LibraryBuffer {
 public:
  LibraryBuffer() = default;
  ~LibraryBuffer();
  LibraryBuffer(const LibraryBuffer &) = delete;
  LibraryBuffer &operator=(const LibraryBuffer &) = delete;
  unsigned char **out() { return &p_; }
  int *length() { return &len_; }
  // The bytes, or empty when the call stored nothing.
  std::string bytes() const;
  // The same without a copy, valid while this object lives.
  std::string_view view() const;

 private:
  unsigned char *p_ = nullptr;
  int len_ = -1;
};

}  // namespace cli

#define FLAT(Name) reinterpret_cast<Name##_fn>(::cli::flatByOrdinal(QLCRYPT_ORDINAL_##Name))
