/*
 * Runs SM2 signing, verification and encryption, SM3 hashing and SM4 in CBC and OFB-8 over
 * algorithms fetched from OpenSSL. The fetched objects live in function-local statics, so a failed
 * fetch stays null for the whole process and each caller turns it into its own failure result.
 * Signing and verifying share Sm2DigestContext, while sm2MessageDigest builds Z by hand and hashes
 * it with the data. String outputs are assigned only after the last OpenSSL call has succeeded;
 * the SM4 functions write straight into the caller's buffer, which may hold partial output after
 * -1.
 */
#include "qlcrypt/crypto/national_evp.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/internal/secret.h"

namespace crypto {
namespace {

// Lengths the cipher-text structure and OpenSSL's int counts carry safely.
constexpr size_t kMaxPkeyInput = INT_MAX / 4;
constexpr size_t kCoordinate = 32;

const EVP_CIPHER *sm4Cipher(bool cbc) {
  static EVP_CIPHER *const cbcCipher = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
  static EVP_CIPHER *const ecbCipher = EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr);
  return cbc ? cbcCipher : ecbCipher;
}

bool appendCoordinate(const BIGNUM *v, std::string &out) {
  unsigned char buf[kCoordinate];
  // Pads with leading zeros to exactly 32 bytes. A plain conversion would drop them and shift
  // every later field of Z.
  if (BN_bn2binpad(v, buf, kCoordinate) != static_cast<int>(kCoordinate)) return false;
  out.append(reinterpret_cast<char *>(buf), kCoordinate);
  return true;
}

// The curve's a, b and the generator's x, y (32 bytes each), as Z hashes them.
bool curveParameters(std::string &out) {
  using Group = Owner<EC_GROUP, EC_GROUP_free>;
  Group group(EC_GROUP_new_by_curve_name(NID_sm2));
  BnCtx ctx(BN_CTX_new());
  Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
  // The allocations are tested before their first use. On failure out may already hold some
  // coordinates, so the caller must discard it.
  return group && ctx && p && a && b && x && y &&
         EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), ctx.get()) == 1 &&
         EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x.get(), y.get(),
                                         ctx.get()) == 1 &&
         appendCoordinate(a.get(), out) && appendCoordinate(b.get(), out) && appendCoordinate(x.get(), out) &&
         appendCoordinate(y.get(), out);
}

// With restLen 0 the second update is skipped, so rest may then be null.
bool digestOf(const std::string &first, const unsigned char *rest, size_t restLen, std::string &out) {
  MdCtx md(EVP_MD_CTX_new());
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!md || !sm3() || EVP_DigestInit_ex(md.get(), sm3(), nullptr) != 1 ||
      EVP_DigestUpdate(md.get(), first.data(), first.size()) != 1 ||
      (restLen && EVP_DigestUpdate(md.get(), rest, restLen) != 1) || EVP_DigestFinal_ex(md.get(), buf, &n) != 1)
    return false;
  out.assign(reinterpret_cast<char *>(buf), n);
  return true;
}

bool pkeyCrypt(bool encrypt, EVP_PKEY *key, const unsigned char *in, size_t len, std::string &out) {
  if (!key || len == 0 || len > kMaxPkeyInput) return false;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  auto run = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
  // The first run has no output buffer and only asks for the largest possible size; the second
  // sets n to the real length, which may be smaller.
  size_t n = 0;
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      run(ctx.get(), nullptr, &n, in, len) != 1)
    return false;
  platform::Secret buf = platform::Secret::zeros(n);
  if (run(ctx.get(), buf.data(), &n, in, len) != 1 || n > buf.size()) return false;
  out.assign(reinterpret_cast<const char *>(buf.bytes()), n);
  return true;
}

}  // namespace

const EVP_MD *sm3() {
  static EVP_MD *const md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  return md;
}

Sm2DigestContext::Sm2DigestContext(EVP_PKEY *key, const std::string &id, bool sign) {
  const EVP_MD *digest = sm3();
  // An early return leaves ok_ false, so get() answers null; the destructor still frees whatever
  // had been made.
  if (!digest || !isSm2(key) || id.size() > kSm2MaxIdentity) return;
  pctx_ = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  md_ = EVP_MD_CTX_new();
  if (!pctx_ || !md_ || EVP_PKEY_CTX_set1_id(pctx_, id.data(), static_cast<int>(id.size())) <= 0) return;
  // This does not hand pctx_ over: freeing md_ leaves it alone, which is why the destructor frees
  // both, md_ first.
  EVP_MD_CTX_set_pkey_ctx(md_, pctx_);
  ok_ = (sign ? EVP_DigestSignInit(md_, nullptr, digest, nullptr, key)
              : EVP_DigestVerifyInit(md_, nullptr, digest, nullptr, key)) == 1;
}

Sm2DigestContext::~Sm2DigestContext() {
  EVP_MD_CTX_free(md_);
  EVP_PKEY_CTX_free(pctx_);
}

bool sm2Sign(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len, std::string &sig) {
  static const unsigned char none = 0;
  Sm2DigestContext md(key, id, true);
  size_t n = 0;
  // The null output asks for the largest signature size. DER lengths vary with r and s, so the
  // string is cut to the real length after signing. The static byte gives empty data a non-null
  // pointer.
  if (!md.get() || EVP_DigestSign(md.get(), nullptr, &n, len ? data : &none, len) != 1) return false;
  std::string out(n, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char *>(&out[0]), &n, len ? data : &none, len) != 1)
    return false;
  out.resize(n);
  sig.swap(out);
  return true;
}

bool sm2Verify(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len, const unsigned char *sig,
               size_t sigLen) {
  static const unsigned char none = 0;
  Sm2DigestContext md(key, id, false);
  // OpenSSL may answer a negative value for a malformed signature, so only exactly 1 counts as
  // verified.
  return sigLen > 0 && md.get() && EVP_DigestVerify(md.get(), sig, sigLen, len ? data : &none, len) == 1;
}

bool sm2MessageDigest(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len,
                      std::string &digest) {
  const std::string point = sm2Point(key);  // 04 || x || y
  if (point.size() != 1 + 2 * kCoordinate || id.size() > kSm2MaxIdentity) return false;
  // The length goes into Z in bits, as two big-endian bytes: 16 bytes of id give 128, written 00
  // 80, and the longest, 8190, gives 65520, written FF F0.
  const size_t bits = id.size() * 8;
  std::string za;
  za += static_cast<char>(bits >> 8);
  za += static_cast<char>(bits & 0xFF);
  za += id;
  if (!curveParameters(za)) return false;
  // Starts at index 1 to leave out the 04 format byte, since Z covers only x and y.
  za.append(point, 1, std::string::npos);
  std::string z;
  return digestOf(za, nullptr, 0, z) && digestOf(z, data, len, digest);
}

// The caller owns the result and frees it.
ASN1_OCTET_STRING *sm2IdentityOctets(const std::string &id) {
  ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
  if (octets && id.size() <= kSm2MaxIdentity &&
      ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char *>(id.data()), static_cast<int>(id.size())) == 1)
    return octets;
  ASN1_OCTET_STRING_free(octets);
  return nullptr;
}

bool pkeyEncrypt(EVP_PKEY *key, const unsigned char *in, size_t len, std::string &out) {
  return pkeyCrypt(true, key, in, len, out);
}

bool pkeyDecrypt(EVP_PKEY *key, const unsigned char *in, size_t len, std::string &out) {
  return pkeyCrypt(false, key, in, len, out);
}

int sm4Cbc(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in,
           unsigned char *out, int len) {
  if (len < 0 || (!encrypt && (len % kSm4Block != 0 || len == 0))) return -1;
  // Padding adds up to 16 bytes, and the sum returned must still fit an int.
  if (encrypt && len > INT_MAX - kSm4Block) return -1;
  const EVP_CIPHER *cipher = sm4Cipher(true);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  static const unsigned char none = 0;
  int n = 0, last = 0;
  // Encrypting 17 bytes writes 16 in the update and 16 in the final call, 32 together. When
  // decrypting, the padding is checked only in the final call, after earlier blocks have reached
  // out.
  if (!cipher || !ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n, len ? in : &none, len) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &last) != 1)
    return -1;
  return n + last;
}

int sm4Ofb8(const unsigned char *key, const unsigned char *iv, const unsigned char *in, unsigned char *out,
            int len) {
  const EVP_CIPHER *cipher = sm4Cipher(false);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (len < 0 || !cipher || !ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, key, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return -1;
  unsigned char reg[kSm4Block], block[kSm4Block];
  // The register is a copy, so the caller's IV stays as it was.
  std::memcpy(reg, iv, kSm4Block);
  int ok = 1;
  for (int i = 0; i < len && ok; ++i) {
    int n = 0;
    ok = EVP_EncryptUpdate(ctx.get(), block, &n, reg, kSm4Block) == 1 && n == kSm4Block;
    // The register moves one byte to the left and takes the output byte.
    std::memmove(reg, reg + 1, kSm4Block - 1);
    reg[kSm4Block - 1] = block[0];
    // The register never sees the text, so the same loop encrypts and decrypts. Reading in[i] just
    // before writing out[i] lets both be one buffer.
    out[i] = static_cast<unsigned char>(in[i] ^ block[0]);
  }
  OPENSSL_cleanse(reg, sizeof reg);
  OPENSSL_cleanse(block, sizeof block);
  return ok ? len : -1;
}

}  // namespace crypto
