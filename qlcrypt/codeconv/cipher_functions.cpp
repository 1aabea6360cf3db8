#include "qlcrypt/codeconv/cipher_functions.h"

namespace codeconv {

CipherFunctions CipherFunctions::of(platform::ModuleHandle module) {
  CipherFunctions f;
  f.decrypt = reinterpret_cast<ConfDecryptFile_fn>(
      platform::procByOrdinal(module, CONFCRYPT_ORDINAL_ConfDecryptFile));
  f.release = reinterpret_cast<ConfFreeBuffer_fn>(
      platform::procByOrdinal(module, CONFCRYPT_ORDINAL_ConfFreeBuffer));
  if (!f.found()) f = CipherFunctions();
  return f;
}

bool CipherFunctions::decryptFile(const std::string &path, std::string &text) const {
  unsigned char *data = nullptr;
  uint32_t length = 0;
  if (!decrypt || !decrypt(path.c_str(), &data, &length)) return false;
  struct Release {
    ConfFreeBuffer_fn fn;
    unsigned char *p;
    ~Release() { fn(p); }
  } guard{release, data};
  text.assign(reinterpret_cast<const char *>(data), length);
  return true;
}

}  // namespace codeconv
