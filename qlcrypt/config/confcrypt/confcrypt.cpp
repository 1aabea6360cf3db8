// The flat functions of libconfcrypt (exports/confcrypt.def).
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "qlcrypt/config/confcrypt/internal/conf_format.h"
#include "qlcrypt/config/confcrypt/internal/key_file.h"
#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/paths.h"

namespace {

// A buffer handed out is preceded by its length, so that the release can
// wipe it without being told.
constexpr std::size_t kPrefix = alignof(std::max_align_t) > sizeof(std::size_t)
                                    ? alignof(std::max_align_t)
                                    : sizeof(std::size_t);

// The block is kPrefix bytes with n at their start, the n text bytes, then a zero byte that the
// reported length leaves out; with a prefix of 16, a three-byte text takes 20 bytes.
unsigned char *handOut(const std::string &plain) {
  auto *block = static_cast<unsigned char *>(std::malloc(kPrefix + plain.size() + 1));
  if (!block) return nullptr;
  std::size_t n = plain.size();
  std::memcpy(block, &n, sizeof n);
  unsigned char *data = block + kPrefix;
  if (n) std::memcpy(data, plain.data(), n);
  data[n] = 0;
  return data;
}

}  // namespace

// *data and *length are set after the last step that can fail, so a 0 result leaves both as the
// caller had them. The buffer must go back through ConfFreeBuffer: its address lies inside the
// allocated block, so free() cannot take it.
QLCRYPT_FLAT int QLCRYPT_CALL ConfDecryptFile(const char *path, unsigned char **data, uint32_t *length) {
  if (!path || !*path || !data || !length) return 0;
  return exports::guard(0, [&] {
    confcrypt::Key key;
    if (!key.load(confcrypt::keyFilePath())) return 0;
    std::optional<std::string> name = platform::fileSystemPath(path);
    std::string file;
    if (!name || !platform::readWholeFile(*name, file)) return 0;
    platform::Secret plain;
    if (!confcrypt::open(key.bytes(), file, plain.str())) return 0;
    unsigned char *out = handOut(plain.str());
    if (!out) return 0;
    *data = out;
    *length = static_cast<uint32_t>(plain.size());
    return 1;
  });
}

QLCRYPT_FLAT void QLCRYPT_CALL ConfFreeBuffer(void *data) {
  if (!data) return;
  unsigned char *block = static_cast<unsigned char *>(data) - kPrefix;
  std::size_t n = 0;
  std::memcpy(&n, block, sizeof n);
  // Wipes prefix, text and final zero byte while the block is still owned. A plain memset just
  // before free may be dropped by the compiler; OPENSSL_cleanse is not.
  OPENSSL_cleanse(block, kPrefix + n + 1);
  std::free(block);
}

QLCRYPT_FLAT int QLCRYPT_CALL ConfEncryptFile(const char *path, const unsigned char *data, uint32_t length) {
  if (!path || !*path || (!data && length)) return 0;
  return exports::guard(0, [&] {
    confcrypt::Key key;
    if (!key.load(confcrypt::keyFilePath())) return 0;
    std::string file;
    // Null data gets past the check above only with length 0, and then seals an empty text.
    std::string_view plain(reinterpret_cast<const char *>(data), data ? length : 0);
    std::optional<std::string> name = platform::fileSystemPath(path);
    // Evaluated left to right, so the old file is replaced only after sealing has succeeded.
    return name && confcrypt::seal(key.bytes(), plain, file) && platform::replaceFileAtomically(*name, file) ? 1 : 0;
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL ConfCreateKeyFile(const char *path) {
  if (!path || !*path) return 0;
  return exports::guard(0, [&] {
    // The caller's path needs converting, while keyFilePath() already returns the file system's
    // form.
    std::optional<std::string> name = platform::fileSystemPath(path);
    return name && confcrypt::createKeyFile(*name) ? 1 : 0;
  });
}
