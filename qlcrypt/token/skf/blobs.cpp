/*
 * Converts SM2 and RSA keys, signatures and cipher texts between OpenSSL's forms and the
 * fixed-size SKF structures, and wraps key pairs for import. Numbers sit right-aligned in fields
 * wider than they are, so most conversions go through the putRightAligned and takeRightAligned
 * family, which checks widths. The enveloped blob functions build on the others: an SM4 key
 * encrypts the private key, and SM2 encrypts the SM4 key for the signing key. Failure is reported
 * as false, null or an empty string, and an empty result passed on to the next step makes that
 * step fail too.
 */
#include "qlcrypt/token/skf/internal/blobs.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/sm2_key.h"

namespace token::skf {

// The GM/T 0009 SM2 cipher text.
struct Sm2CipherText {
  // Coordinates of the ephemeral point, as plain integers without the 04 prefix.
  BIGNUM *x;
  BIGNUM *y;
  // The 32-byte SM3 check value, which stands before the encrypted bytes in this format.
  ASN1_OCTET_STRING *hash;
  ASN1_OCTET_STRING *cipher;
};

// The order of these entries is the order in the DER, so it must not change.
ASN1_SEQUENCE(Sm2CipherText) = {
    ASN1_SIMPLE(Sm2CipherText, x, BIGNUM),
    ASN1_SIMPLE(Sm2CipherText, y, BIGNUM),
    ASN1_SIMPLE(Sm2CipherText, hash, ASN1_OCTET_STRING),
    ASN1_SIMPLE(Sm2CipherText, cipher, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(Sm2CipherText)

namespace {

using crypto::Bn;
using crypto::PKey;
using crypto::PKeyCtx;
using platform::Secret;

// Frees the members along with the structure, so a half-filled one can be dropped at any point.
struct CipherTextFree {
  void operator()(Sm2CipherText *p) const {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(p), ASN1_ITEM_rptr(Sm2CipherText));
  }
};
using CipherText = std::unique_ptr<Sm2CipherText, CipherTextFree>;

// The number into a right-aligned field of fieldSize bytes, at most width wide.
bool putNumber(const BIGNUM *bn, size_t width, unsigned char *field, size_t fieldSize) {
  // BN_bn2binpad ignores the sign, hence the separate test for negative numbers. The last test
  // keeps fieldSize - width from wrapping.
  if (!bn || BN_is_negative(bn) || static_cast<size_t>(BN_num_bytes(bn)) > width || width > fieldSize) return false;
  // A 32-byte width in a 64-byte field leaves bytes 0 to 31 zero and puts the number, with its own
  // leading zeros, in bytes 32 to 63.
  std::memset(field, 0, fieldSize);
  return BN_bn2binpad(bn, field + fieldSize - width, static_cast<int>(width)) == static_cast<int>(width);
}

// The last width bytes of a right-aligned field as a number; null when wider.
BIGNUM *takeNumber(const unsigned char *field, size_t fieldSize, size_t width) {
  unsigned char value[MAX_RSA_MODULUS_LEN];
  // On refusal nothing has been copied into value, so the early return has nothing to wipe.
  if (width > sizeof value || !takeRightAligned(field, fieldSize, width, value)) return nullptr;
  BIGNUM *bn = BN_bin2bn(value, static_cast<int>(width), nullptr);
  OPENSSL_cleanse(value, sizeof value);
  return bn;
}

// The uncompressed point 04 || x || y of coordinates in 64-byte fields.
std::string pointOf(const unsigned char *x, const unsigned char *y) {
  // The fill character supplies the 04 prefix; the 64 bytes behind it are overwritten by the
  // coordinates.
  std::string point(1 + 2 * kSm2Width, '\x04');
  if (!takeRightAligned(x, 64, kSm2Width, reinterpret_cast<unsigned char *>(&point[1])) ||
      !takeRightAligned(y, 64, kSm2Width, reinterpret_cast<unsigned char *>(&point[1 + kSm2Width])))
    return std::string();
  return point;
}

// Reverse of pointOf. The length test also catches the empty string that stands for a failed
// export.
bool putPoint(const std::string &point, unsigned char *x, unsigned char *y) {
  if (point.size() != 1 + 2 * kSm2Width || point[0] != '\x04') return false;
  const auto *p = reinterpret_cast<const unsigned char *>(point.data()) + 1;
  return putRightAligned(p, kSm2Width, x, 64) && putRightAligned(p + kSm2Width, kSm2Width, y, 64);
}

// Lengths inside a byte buffer may be unaligned, so they are copied and not accessed through a
// pointer; the byte order is the host's.
void setUlong(unsigned char *p, SKF_ULONG v) { std::memcpy(p, &v, sizeof v); }
SKF_ULONG getUlong(const unsigned char *p) {
  SKF_ULONG v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// SM4-ECB over whole blocks without padding; false on failure.
bool sm4Ecb(bool encrypt, const unsigned char *key, const unsigned char *in, size_t n, unsigned char *out) {
  // Fetched once, released when the library goes.
  static const crypto::Owner<EVP_CIPHER, EVP_CIPHER_free> sm4(EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr));
  crypto::CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // Padding is off, so a partial block could not be processed and n must be a multiple of 16.
  // Output is then exactly as long as the input, which the last comparison confirms.
  return sm4 && ctx && n % 16 == 0 && EVP_CipherInit_ex2(ctx.get(), sm4.get(), key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(n)) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), out + len, &fin) == 1 && static_cast<size_t>(len + fin) == n;
}

}  // namespace

// Fails without touching the field when the value is too long. A null value is accepted with n = 0
// and gives an all-zero field.
bool putRightAligned(const unsigned char *value, size_t n, unsigned char *field, size_t fieldSize) {
  if (n > fieldSize || (n && !value)) return false;
  std::memset(field, 0, fieldSize - n);
  if (n) std::memcpy(field + fieldSize - n, value, n);
  return true;
}

bool takeRightAligned(const unsigned char *field, size_t fieldSize, size_t width, unsigned char *out) {
  if (width > fieldSize) return false;
  // A nonzero byte ahead of the last width bytes means the number is larger than width; it is
  // refused instead of being cut down. out is written after this check.
  for (size_t i = 0; i < fieldSize - width; ++i)
    if (field[i]) return false;
  std::memcpy(out, field + fieldSize - width, width);
  return true;
}

bool eccPublicBlob(const EVP_PKEY *key, ECCPUBLICKEYBLOB &blob) {
  // Filled in a local copy so that the caller's blob stays as it was when the export fails.
  ECCPUBLICKEYBLOB out{};
  out.BitLen = kSm2Bits;
  if (!putPoint(crypto::sm2Point(key), out.XCoordinate, out.YCoordinate)) return false;
  blob = out;
  return true;
}

EVP_PKEY *keyFromEccPublicBlob(const ECCPUBLICKEYBLOB &blob) {
  if (blob.BitLen != kSm2Bits) return nullptr;
  const std::string point = pointOf(blob.XCoordinate, blob.YCoordinate);
  if (point.empty()) return nullptr;
  size_t used = 0;
  EVP_PKEY *k = crypto::sm2ReadPublic(reinterpret_cast<const unsigned char *>(point.data()), point.size(), &used);
  // A key that was read from part of the point is not accepted.
  if (k && used != point.size()) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return k;
}

bool eccPrivateBlob(const EVP_PKEY *key, ECCPRIVATEKEYBLOB &blob) {
  BIGNUM *d = nullptr;
  if (!crypto::isSm2(key) || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return false;
  // EVP_PKEY_get_bn_param allocated d, so it has to be freed on the way out. Unlike eccPublicBlob,
  // this function writes straight into blob, which may be changed even when it returns false.
  Bn owned(d);
  blob.BitLen = kSm2Bits;
  return putNumber(d, kSm2Width, blob.PrivateKey, sizeof blob.PrivateKey);
}

EVP_PKEY *keyFromEccPrivateBlob(const ECCPRIVATEKEYBLOB &blob) {
  unsigned char d[kSm2Width];
  if (blob.BitLen != kSm2Bits || !takeRightAligned(blob.PrivateKey, sizeof blob.PrivateKey, kSm2Width, d))
    return nullptr;
  size_t used = 0;
  EVP_PKEY *k = crypto::sm2ReadPrivate(d, sizeof d, &used);
  // The raw private number must not stay on the stack after the key object exists.
  OPENSSL_cleanse(d, sizeof d);
  return k;
}

std::string signatureDer(const ECCSIGNATUREBLOB &blob) {
  Bn r(takeNumber(blob.r, sizeof blob.r, kSm2Width)), s(takeNumber(blob.s, sizeof blob.s, kSm2Width));
  // An SM2 signature has r and s of at least 1, so zero is refused along with numbers wider than
  // 32 bytes.
  if (!r || !s || BN_is_zero(r.get()) || BN_is_zero(s.get())) return std::string();
  ECDSA_SIG *sig = ECDSA_SIG_new();
  if (!sig || ECDSA_SIG_set0(sig, r.get(), s.get()) != 1) {
    ECDSA_SIG_free(sig);
    return std::string();
  }
  // ECDSA_SIG_set0 took ownership of both numbers on success. Without the releases they would be
  // freed twice; releasing before the call succeeded would leak them.
  r.release();
  s.release();
  std::string der = crypto::derOf(sig, i2d_ECDSA_SIG);
  ECDSA_SIG_free(sig);
  return der;
}

bool signatureBlob(const std::string &der, ECCSIGNATUREBLOB &blob) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.data());
  ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  // d2i moves p to the end of what it parsed, so bytes following the signature show up as a
  // mismatch.
  const bool whole = sig && p == reinterpret_cast<const unsigned char *>(der.data()) + der.size();
  ECCSIGNATUREBLOB out{};
  const bool ok = whole && putNumber(ECDSA_SIG_get0_r(sig), kSm2Width, out.r, sizeof out.r) &&
                  putNumber(ECDSA_SIG_get0_s(sig), kSm2Width, out.s, sizeof out.s);
  ECDSA_SIG_free(sig);
  if (ok) blob = out;
  return ok;
}

std::string cipherDer(const unsigned char *blob, size_t available) {
  if (!blob || available < kCipherBlobHead) return std::string();
  const auto *b = reinterpret_cast<const ECCCIPHERBLOB *>(blob);
  const SKF_ULONG n = getUlong(blob + offsetof(ECCCIPHERBLOB, CipherLen));
  // The head was checked first, so the subtraction cannot wrap. With 16 bytes behind the head, a
  // CipherLen of 17 is refused before anything is read.
  if (n == 0 || n > kMaxSm2Cipher || n > available - kCipherBlobHead) return std::string();
  CipherText ct(reinterpret_cast<Sm2CipherText *>(ASN1_item_new(ASN1_ITEM_rptr(Sm2CipherText))));
  if (!ct) return std::string();
  // ASN1_item_new has already allocated both numbers; they would leak if simply overwritten.
  BN_free(ct->x);
  BN_free(ct->y);
  ct->x = takeNumber(b->XCoordinate, 64, kSm2Width);
  ct->y = takeNumber(b->YCoordinate, 64, kSm2Width);
  if (!ct->x || !ct->y || ASN1_OCTET_STRING_set(ct->hash, b->HASH, sizeof b->HASH) != 1 ||
      ASN1_OCTET_STRING_set(ct->cipher, blob + kCipherBlobHead, static_cast<int>(n)) != 1)
    return std::string();
  // A null output pointer makes OpenSSL allocate the buffer, which is why it is freed with
  // OPENSSL_free after the copy.
  unsigned char *out = nullptr;
  const int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(ct.get()), &out, ASN1_ITEM_rptr(Sm2CipherText));
  if (len <= 0) return std::string();
  std::string der(reinterpret_cast<char *>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  return der;
}

std::string cipherBlob(const std::string &der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.data());
  CipherText ct(reinterpret_cast<Sm2CipherText *>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), ASN1_ITEM_rptr(Sm2CipherText))));
  if (!ct || p != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) return std::string();
  const int n = ASN1_STRING_length(ct->cipher);
  // The HASH field takes exactly 32 bytes, and the copy below relies on this length check.
  if (ASN1_STRING_length(ct->hash) != 32 || n <= 0 || static_cast<SKF_ULONG>(n) > kMaxSm2Cipher) return std::string();
  // At least the whole structure, since it is accessed through an ECCCIPHERBLOB pointer; longer
  // cipher texts run on past its end.
  std::string out(std::max(sizeof(ECCCIPHERBLOB), kCipherBlobHead + static_cast<size_t>(n)), '\0');
  auto *b = reinterpret_cast<unsigned char *>(&out[0]);
  auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(b);
  if (!putNumber(ct->x, kSm2Width, blob->XCoordinate, 64) || !putNumber(ct->y, kSm2Width, blob->YCoordinate, 64))
    return std::string();
  std::memcpy(blob->HASH, ASN1_STRING_get0_data(ct->hash), 32);
  setUlong(b + offsetof(ECCCIPHERBLOB, CipherLen), static_cast<SKF_ULONG>(n));
  std::memcpy(b + kCipherBlobHead, ASN1_STRING_get0_data(ct->cipher), static_cast<size_t>(n));
  return out;
}

bool rsaPublicBlob(const EVP_PKEY *key, RSAPUBLICKEYBLOB &blob) {
  BIGNUM *n = nullptr, *e = nullptr;
  if (!key || !EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
    // e is still null in each case that leads here, so n is the one number that may need freeing.
    BN_free(n);
    return false;
  }
  Bn ownN(n), ownE(e);
  const int bits = BN_num_bits(n);
  RSAPUBLICKEYBLOB out{};
  out.AlgID = SGD_RSA;
  out.BitLen = static_cast<SKF_ULONG>(bits);
  // BN_num_bits counts from the highest set bit, so a multiple of 8 means the modulus has its top
  // bit set: 1024 passes, 1023 and 1025 do not. keyFromRsaPublicBlob uses that top bit to find
  // where the modulus starts.
  if (bits < 1024 || bits > 2048 || bits % 8 ||
      !putNumber(n, static_cast<size_t>(bits / 8), out.Modulus, sizeof out.Modulus) ||
      !putNumber(e, MAX_RSA_EXPONENT_LEN, out.PublicExponent, sizeof out.PublicExponent))
    return false;
  blob = out;
  return true;
}

EVP_PKEY *keyFromRsaPublicBlob(const RSAPUBLICKEYBLOB &blob) {
  const SKF_ULONG bits = blob.BitLen;
  if (bits < 1024 || bits > 2048 || bits % 8) return nullptr;
  const size_t width = bits / 8;
  // Right-aligned as written here; a shorter modulus whose top byte opens
  // the field was put there left-aligned.
  const unsigned char *start = blob.Modulus + sizeof blob.Modulus - width;
  // For 1024 bits in a 256-byte field, width is 128. A right-aligned modulus begins at byte 128
  // and leaves byte 0 zero; a set top bit in byte 0 therefore means left alignment, and bytes 128
  // to 255 must then be zero.
  if (width < sizeof blob.Modulus && (blob.Modulus[0] & 0x80)) {
    for (size_t i = width; i < sizeof blob.Modulus; ++i)
      if (blob.Modulus[i]) return nullptr;
    start = blob.Modulus;
  } else if (!(start[0] & 0x80)) {
    return nullptr;
  }
  // Nonzero bytes outside the chosen range contradict BitLen.
  for (const unsigned char *p = blob.Modulus; p < blob.Modulus + sizeof blob.Modulus; ++p)
    if ((p < start || p >= start + width) && *p) return nullptr;
  Bn n(BN_bin2bn(start, static_cast<int>(width), nullptr));
  Bn e(BN_bin2bn(blob.PublicExponent, sizeof blob.PublicExponent, nullptr));
  // A usable RSA public exponent is odd and greater than 1.
  if (!n || !e || !BN_is_odd(e.get()) || BN_is_one(e.get())) return nullptr;
  // Big numbers pass in the host's byte order.
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY *k = nullptr;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  // The builder refers to n and e until OSSL_PARAM_BLD_to_param runs, so both must live that long.
  // If a step fails, k stays null and is returned as such.
  if (bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get()) == 1 && (params = OSSL_PARAM_BLD_to_param(bld)) &&
      ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
    EVP_PKEY_fromdata(ctx.get(), &k, EVP_PKEY_PUBLIC_KEY, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return k;
}

std::string sm2Encrypt(const EVP_PKEY *key, const unsigned char *in, size_t n) {
  PKey pub(crypto::sm2PublicOf(key));
  PKeyCtx ctx(pub ? EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr) : nullptr);
  size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, n) != 1)
    return std::string();
  std::string out(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(&out[0]), &len, in, n) != 1) return std::string();
  // The first call gave an upper bound; the DER can be shorter because leading zero bytes of the
  // coordinates are dropped.
  out.resize(len);
  return out;
}

// Takes the DER form that cipherDer produces. A key that is not SM2, or a failed decryption, gives
// an empty Secret, which callers recognise by its size.
Secret sm2Decrypt(EVP_PKEY *key, const std::string &der) {
  PKeyCtx ctx(crypto::isSm2(key) ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr);
  const auto *in = reinterpret_cast<const unsigned char *>(der.data());
  size_t len = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in, der.size()) != 1)
    return Secret();
  Secret out = Secret::zeros(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in, der.size()) != 1) return Secret();
  out.str().resize(len);
  return out;
}

std::string envelopedKeyBlob(const EVP_PKEY *pair, const EVP_PKEY *signPublic) {
  ECCPRIVATEKEYBLOB priv{};
  unsigned char key[16];
  // The SM4 key encrypts to 16 bytes: one fits in the structure's own cipher array and 15 follow
  // it.
  std::string out(sizeof(ENVELOPEDKEYBLOB) + 15, '\0');
  auto *blob = reinterpret_cast<ENVELOPEDKEYBLOB *>(&out[0]);
  // The 64-byte private key field is four whole SM4 blocks, so no padding is needed.
  bool ok = eccPrivateBlob(pair, priv) && eccPublicBlob(pair, blob->PubKey) && RAND_bytes(key, sizeof key) == 1 &&
            sm4Ecb(true, key, priv.PrivateKey, sizeof priv.PrivateKey, blob->cbEncryptedPriKey);
  const std::string wrapped = ok ? cipherBlob(sm2Encrypt(signPublic, key, sizeof key)) : std::string();
  OPENSSL_cleanse(&priv, sizeof priv);
  OPENSSL_cleanse(key, sizeof key);
  // Also catches each failure above, because wrapped is then empty. It is tested after the wiping
  // so that the keys are cleared on this path too.
  if (wrapped.size() < kCipherBlobHead + 16) return std::string();
  blob->Version = 1;
  blob->ulSymmAlgID = SGD_SM4_ECB;
  blob->ulBits = kSm2Bits;
  std::memcpy(&blob->ECCCipherBlob, wrapped.data(), kCipherBlobHead + 16);
  return out;
}

EVP_PKEY *openEnvelopedKeyBlob(const unsigned char *blob, size_t available, EVP_PKEY *signPrivate) {
  const size_t cipherAt = offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob);
  if (!blob || available < cipherAt + kCipherBlobHead) return nullptr;
  ENVELOPEDKEYBLOB head;
  // Copies the part before the cipher blob, which has a variable length and is read from the input
  // below.
  std::memcpy(&head, blob, cipherAt);
  if (head.ulSymmAlgID != SGD_SM4_ECB || head.ulBits != kSm2Bits) return nullptr;
  const Secret key = sm2Decrypt(signPrivate, cipherDer(blob + cipherAt, available - cipherAt));
  // An unreadable cipher blob gives an empty DER, then an empty key, and ends here.
  if (key.size() != 16) return nullptr;
  ECCPRIVATEKEYBLOB priv{};
  priv.BitLen = kSm2Bits;
  const bool opened = sm4Ecb(false, key.bytes(), head.cbEncryptedPriKey, 64, priv.PrivateKey);
  PKey pair(opened ? keyFromEccPrivateBlob(priv) : nullptr);
  OPENSSL_cleanse(&priv, sizeof priv);
  PKey pub(keyFromEccPublicBlob(head.PubKey));
  // ECB does not reveal a wrong key by itself. Comparing the point derived from the decrypted
  // number with the one sent in the blob does.
  if (!pair || !pub || crypto::sm2Point(pair.get()) != crypto::sm2Point(pub.get())) return nullptr;
  return pair.release();
}

bool rsaKeyPairImport(EVP_PKEY *pair, EVP_PKEY *signPublic, std::string &wrappedKey, Secret &encrypted) {
  unsigned char *der = nullptr;
  const int n = pair ? i2d_PrivateKey(pair, &der) : -1;
  if (n <= 0) return false;
  // PKCS#7 padding to whole blocks.
  const size_t pad = 16 - static_cast<size_t>(n) % 16;
  Secret plain(std::string(reinterpret_cast<char *>(der), static_cast<size_t>(n)) + std::string(pad, static_cast<char>(pad)));
  // The DER holds the private key in the clear, so it is wiped as it is freed.
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  Secret key = Secret::zeros(16);
  Secret out = Secret::zeros(plain.size());
  if (RAND_bytes(key.data(), 16) != 1 || !sm4Ecb(true, key.bytes(), plain.bytes(), plain.size(), out.data()))
    return false;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, signPublic, nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, key.bytes(), 16) != 1)
    return false;
  // Sized before the encryption has succeeded, so wrappedKey means nothing when false is returned;
  // encrypted is set on success alone.
  wrappedKey.assign(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(&wrappedKey[0]), &len, key.bytes(), 16) != 1)
    return false;
  wrappedKey.resize(len);
  encrypted = out;
  return true;
}

std::string sm2Z(const EVP_PKEY *key, const std::string &id) {
  const std::string point = crypto::sm2Point(key);
  // The ID length is hashed as a 16-bit count of bits: 8191 bytes are 65528 bits and fit, 8192
  // would be 65536 and wrap to 0.
  if (point.size() != 1 + 2 * kSm2Width || id.size() > 8191) return std::string();
  const int w = static_cast<int>(kSm2Width);
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  Bn a(BN_new()), b(BN_new()), p(BN_new());
  unsigned char fields[4 * kSm2Width];
  const EC_POINT *g = group ? EC_GROUP_get0_generator(group) : nullptr;
  Bn x(BN_new()), y(BN_new());
  // Collects a, b and the generator's x and y in this order, each padded to 32 bytes; a dropped
  // leading zero would change the hash.
  bool ok = g && a && b && p && x && y && EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr) == 1 &&
            EC_POINT_get_affine_coordinates(group, g, x.get(), y.get(), nullptr) == 1 &&
            BN_bn2binpad(a.get(), fields, w) == w &&
            BN_bn2binpad(b.get(), fields + w, w) == w &&
            BN_bn2binpad(x.get(), fields + 2 * w, w) == w &&
            BN_bn2binpad(y.get(), fields + 3 * w, w) == w;
  EC_GROUP_free(group);
  const unsigned bits = static_cast<unsigned>(id.size() * 8);
  // High byte first: a 16-byte ID has 128 bits and gives 00 80.
  const unsigned char entl[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
  crypto::MdCtx md(EVP_MD_CTX_new());
  unsigned char z[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // SM3 runs over the ID length, the ID, the curve fields and the public point. The point goes in
  // without its 04 prefix, hence the + 1, and signer and verifier must feed the same order to
  // agree.
  ok = ok && md && EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) == 1 &&
       EVP_DigestUpdate(md.get(), entl, 2) == 1 && EVP_DigestUpdate(md.get(), id.data(), id.size()) == 1 &&
       EVP_DigestUpdate(md.get(), fields, sizeof fields) == 1 &&
       EVP_DigestUpdate(md.get(), point.data() + 1, 2 * kSm2Width) == 1 && EVP_DigestFinal_ex(md.get(), z, &len) == 1;
  return ok ? std::string(reinterpret_cast<char *>(z), len) : std::string();
}

}  // namespace token::skf
