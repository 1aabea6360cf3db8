// The sibling cipher module's decrypt and release functions, found by
// ordinal in the module handle a caller passes in, and one file decrypted
// through them.
#pragma once

#include <string>

#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/platform/module.h"

namespace codeconv {

// the cipher module functions that the converter needs
struct QLCRYPT_API CipherFunctions {
  ConfDecryptFile_fn decrypt = nullptr;  // ordinal 29, null when missing
  ConfFreeBuffer_fn release = nullptr;  // ordinal 4, null when missing

  // Both null when the module lacks either.
  static CipherFunctions of(platform::ModuleHandle module);
  // Both functions were found.
  bool found() const { return decrypt && release; }
  // The plain text of the file into text; false (text unchanged) when it does
  // not decrypt. The module's buffer is released on every path.
  bool decryptFile(const std::string &path, std::string &text) const;
};

}  // namespace codeconv
