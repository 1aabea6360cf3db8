#include "qlcrypt/token/common/internal/ossl.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/text/internal/hex_digit.h"

namespace token::common {

PKey privateKeyFromDer(const std::string &der) {
  if (der.empty()) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  // d2i_AutoPrivateKey takes PKCS#8 PrivateKeyInfo as well as the traditional forms.
  EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  if (!k) return nullptr;
  // Ownership is taken before the checks below, so a refused key is freed on return.
  PKey key(k);
  // The decoder moves p past what it read; if p is not at the end, bytes follow the key and the
  // input is refused.
  if (p != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) return nullptr;
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) return nullptr;
  return key;
}

std::optional<KeyAlg> keyAlgOf(const EVP_PKEY *key) {
  if (!key) return std::nullopt;
  // SM2 is tested first, by crypto::isSm2 and not by the base id, because OpenSSL can hold such a
  // key under more than one key type.
  if (crypto::isSm2(key)) return KeyAlg::Sm2;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) return KeyAlg::Rsa;
  return std::nullopt;
}

// Tries three readings in turn: an RSA key, a SEC1 SM2 key, then PKCS#8 around an SM2 key.
PKey tokenKeyFromDer(const std::string &der) {
  if (PKey rsa = privateKeyFromDer(der)) return rsa;
  // A 32-byte input is no DER: the SM2 reader would take it as a bare scalar.
  if (der.size() <= 32 || der[0] != 0x30) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  size_t used = 0;
  PKey key(crypto::sm2ReadPrivate(p, der.size(), &used));
  // A SEC1 key with bytes left over ends the search here; PKCS#8 is tried only when the SM2 reader
  // found no key at all.
  if (key) return used == der.size() ? std::move(key) : nullptr;
  // PKCS#8: its SEC1 key, read by the SM2 reader for the canonical key type.
  const unsigned char *q = p;
  PKey any(d2i_AutoPrivateKey(nullptr, &q, static_cast<long>(der.size())));
  if (!any || q != p + der.size() || !crypto::isSm2(any.get())) return nullptr;
  Secret sec1(crypto::sm2PrivateDer(any.get()));
  if (sec1.empty()) return nullptr;
  return PKey(crypto::sm2ReadPrivate(sec1.bytes(), sec1.size(), &used));
}

Secret privateKeyToDer(EVP_PKEY *key) {
  if (crypto::isSm2(key)) return Secret(crypto::sm2PrivateDer(key));  // moved in, never copied
  Secret out;
  unsigned char *buf = nullptr;
  // With buf null, i2d_PrivateKey allocates the buffer itself, and it has to be released below.
  int n = i2d_PrivateKey(key, &buf);  // RSA: PKCS#1 RSAPrivateKey
  if (n <= 0) return out;
  out.str().assign(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  // Wipes OpenSSL's copy of the private key before freeing it; the copy in out is then the one
  // that remains.
  OPENSSL_clear_free(buf, static_cast<size_t>(n));
  return out;
}

Cert certFromDer(const std::string &der) {
  if (der.empty()) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  X509 *c = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  return Cert(c);
}

std::string certToDer(X509 *cert) { return crypto::derOf(cert, i2d_X509); }

PKey generateRsaKey(int bits) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  // These calls can return negative values as well as 0 on failure, so the test is <= 0.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0)
    return nullptr;
  EVP_PKEY *k = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &k) <= 0) return nullptr;
  return PKey(k);
}

// rsaBits is ignored for SM2, whose key size is fixed by the curve.
PKey generateKey(KeyAlg alg, int rsaBits) {
  return alg == KeyAlg::Sm2 ? PKey(crypto::sm2Generate()) : generateRsaKey(rsaBits);
}

bool keyMatchesCert(EVP_PKEY *key, X509 *cert) {
  if (!key || !cert) return false;
  EVP_PKEY *pub = X509_get0_pubkey(cert);
  if (!pub) return false;
  // One SM2 side is enough to compare by point, since the two keys may have different OpenSSL
  // types.
  if (crypto::isSm2(key) || crypto::isSm2(pub)) {
    const std::string point = crypto::sm2Point(key);
    // Without the empty check, two points that could not be read would compare as equal.
    return !point.empty() && point == crypto::sm2Point(pub);
  }
  // EVP_PKEY_eq gives negative values for keys it cannot compare, so only 1 is a match.
  return EVP_PKEY_eq(pub, key) == 1;
}

bool certIsSm2(X509 *cert) { return cert && crypto::isSm2(X509_get0_pubkey(cert)); }

bool opensslOutOfMemory() {
  bool found = false;
  while (unsigned long e = ERR_get_error())
    if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) found = true;
  return found;
}

std::string octets(const ASN1_STRING *s) {
  if (!s) return std::string();
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
}

std::string toHex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps the index in range for bytes above 0x7F: 0xAB gives 10 and 11, so
  // "ab".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Two digits make one byte: "4f" gives 4 * 16 + 15 = 79. An odd length or a bad digit leaves bytes
// empty, with no partial result.
bool fromHex(const std::string &hex, std::string &bytes) {
  bytes.clear();
  if (hex.size() % 2) return false;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int a = hexDigitValue(hex[i]), b = hexDigitValue(hex[i + 1]);
    if (a < 0 || b < 0) {
      bytes.clear();
      return false;
    }
    bytes += static_cast<char>(a * 16 + b);
  }
  return true;
}

std::string base64Encode(const std::string &bytes) {
  if (bytes.empty()) return std::string();
  // The extra byte is for the zero that EVP_EncodeBlock writes after the text: 5 bytes need 4 * (7
  // / 3) + 1 = 9, and the resize below cuts that to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                          reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool base64Decode(const std::string &text, std::string &bytes) {
  bytes.clear();
  if (text.empty()) return true;
  // The upper limit keeps the cast to int below from overflowing. With the empty case gone, a
  // multiple of 4 also means at least 4 characters, so the last two can be read.
  if (text.size() % 4 != 0 || text.size() > 0x7FFFFFFF) return false;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                          reinterpret_cast<const unsigned char *>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text[text.size() - 1] == '=') --len;
  // For "aGVsbG8=", 8 characters decode to n = 6, and the single '=' brings that down to the 5
  // bytes of "hello".
  if (text[text.size() - 2] == '=') --len;
  out.resize(len);
  bytes.swap(out);
  return true;
}

}  // namespace token::common
