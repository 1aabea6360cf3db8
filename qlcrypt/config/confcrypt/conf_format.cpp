/*
 * Packs a byte string into an authenticated container and unpacks it again with AES-256-GCM. The
 * layout is a header, the ciphertext, which is as long as the plain text, and the tag. The header
 * travels unencrypted but is fed to the cipher as additional data, so a change to it fails the tag
 * check just as a change to the ciphertext does. Both directions must therefore process header,
 * text and tag in the same order, and both leave their output empty on failure.
 */
#include "qlcrypt/config/confcrypt/internal/conf_format.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "qlcrypt/platform/internal/secret.h"

namespace confcrypt {
namespace {

constexpr char kMagic[4] = {'Q', 'L', 'C', 'F'};
constexpr unsigned char kVersion = 1;
constexpr unsigned char kCipherAesGcm = 1;
constexpr std::size_t kNonceOffset = 8;
// 12 bytes is the default GCM nonce length in OpenSSL, so neither direction sets a length.
constexpr std::size_t kNonceSize = 12;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Ctx newCtx() { return Ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

}  // namespace

// The key must point to 32 bytes. The plain text must not be a view into file, which is cleared
// first.
bool seal(const unsigned char *key, std::string_view plain, std::string &file) {
  file.clear();
  if (plain.size() > UINT32_MAX || plain.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  // The zero fill also sets header bytes 6 and 7, which open requires to be 0.
  std::string out(kHeaderSize + plain.size() + kTagSize, '\0');
  auto *p = reinterpret_cast<unsigned char *>(&out[0]);
  std::memcpy(p, kMagic, sizeof kMagic);
  p[4] = kVersion;
  p[5] = kCipherAesGcm;
  // A fresh nonce for each call: repeating one under the same key breaks GCM.
  if (RAND_bytes(p + kNonceOffset, static_cast<int>(kNonceSize)) != 1) return false;

  Ctx ctx = newCtx();
  int n = 0;
  // A null output buffer marks the header as additional data, which must come before the text. The
  // tag exists only after the final call.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, p + kNonceOffset) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &n, p, static_cast<int>(kHeaderSize)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), p + kHeaderSize, &n,
                              reinterpret_cast<const unsigned char *>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), p + kHeaderSize + n, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                p + kHeaderSize + plain.size()) == 1;
  if (!ok) return false;
  file.swap(out);
  return true;
}

bool open(const unsigned char *key, std::string_view file, std::string &out) {
  out.clear();
  if (file.size() < kHeaderSize + kTagSize) return false;
  const auto *p = reinterpret_cast<const unsigned char *>(file.data());
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || p[4] != kVersion || p[5] != kCipherAesGcm ||
      p[6] != 0 || p[7] != 0)
    return false;
  // Cannot wrap, thanks to the size check above; an empty plain text gives n = 0.
  std::size_t n = file.size() - kHeaderSize - kTagSize;
  if (n > UINT32_MAX || n > static_cast<std::size_t>(INT32_MAX)) return false;

  std::string plain(n, '\0');
  unsigned char tag[kTagSize];
  std::memcpy(tag, p + kHeaderSize + n, kTagSize);
  Ctx ctx = newCtx();
  int len = 0;
  auto *q = reinterpret_cast<unsigned char *>(&plain[0]);
  // The final call compares the tag, so the decrypted bytes count as genuine only once it returns
  // 1.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, p + kNonceOffset) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, p, static_cast<int>(kHeaderSize)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), q, &len, p + kHeaderSize, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), q + len, &len) == 1;
  if (!ok) {
    // By now the buffer may hold decrypted bytes that failed authentication; they never reach the
    // caller.
    platform::wipe(plain);
    return false;
  }
  out.swap(plain);
  return true;
}

}  // namespace confcrypt
