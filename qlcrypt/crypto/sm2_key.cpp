// Every SM2 key is an EVP_PKEY of key type "SM2" built from the point (and
// scalar), whatever encoding it came from. d2i_ECPrivateKey is the one reader
// of exactly the SEC1 structure (the generic readers fall back to PKCS#8);
// it and the EC_KEY calls are deprecated in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "qlcrypt/crypto/sm2_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/params.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"
namespace crypto {
namespace {

using Group = Owner<EC_GROUP, EC_GROUP_free>;
using Point = Owner<EC_POINT, EC_POINT_free>;
using EcKey = Owner<EC_KEY, EC_KEY_free>;

constexpr size_t kPoint = BSM2_POINT_SIZE;
constexpr size_t kScalar = BSM2_SCALAR_SIZE;

Group sm2Group() { return Group(EC_GROUP_new_by_curve_name(NID_sm2)); }

bool littleEndianHost() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The uncompressed form of any encoding of a point on the SM2 curve; empty
// when it is not one (off the curve, at infinity, malformed).
std::string uncompressed(const EC_GROUP *group, const unsigned char *p, size_t len) {
  BnCtx ctx(BN_CTX_new());
  Point pt(EC_POINT_new(group));
  if (!ctx || !pt || len == 0 || EC_POINT_oct2point(group, pt.get(), p, len, ctx.get()) != 1) return std::string();
  if (EC_POINT_is_at_infinity(group, pt.get()) || EC_POINT_is_on_curve(group, pt.get(), ctx.get()) != 1)
    return std::string();
  unsigned char out[kPoint];
  if (EC_POINT_point2oct(group, pt.get(), POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, ctx.get()) != kPoint)
    return std::string();
  return std::string(reinterpret_cast<char *>(out), kPoint);
}

// An SM2 EVP_PKEY from the uncompressed point and, for a private key, the
// big-endian scalar (kScalar bytes).
EVP_PKEY *build(const std::string &point, const unsigned char *scalar) {
  if (point.size() != kPoint) return nullptr;
  unsigned char native[kScalar];
  char group[] = "SM2";
  OSSL_PARAM params[4];
  int n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_PKEY_PARAM_PUB_KEY, const_cast<char *>(point.data()), point.size());
  if (scalar) {
    // Big numbers pass in the host's byte order.
    const bool little = littleEndianHost();
    for (size_t i = 0; i < kScalar; ++i) native[i] = little ? scalar[kScalar - 1 - i] : scalar[i];
    params[n++] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native, kScalar);
  }
  params[n] = OSSL_PARAM_construct_end();
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *k = nullptr;
  const bool ok = ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                  EVP_PKEY_fromdata(ctx.get(), &k, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
  OPENSSL_cleanse(native, sizeof native);
  if (!ok) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return k;
}

// A private key from its scalar: 1 <= d <= n - 2 (SM2 signing inverts
// 1 + d), the point computed from it, and when expected is given, the point
// must be that one.
EVP_PKEY *fromScalar(const BIGNUM *d, const std::string *expected) {
  Group group = sm2Group();
  BnCtx ctx(BN_CTX_new());
  Bn limit(BN_new());
  if (!group || !ctx || !limit || !d || BN_is_negative(d) || BN_is_zero(d)) return nullptr;
  if (!BN_sub(limit.get(), EC_GROUP_get0_order(group.get()), BN_value_one()) || BN_cmp(d, limit.get()) >= 0)
    return nullptr;
  Point pt(EC_POINT_new(group.get()));
  unsigned char out[kPoint];
  if (!pt || EC_POINT_mul(group.get(), pt.get(), d, nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_point2oct(group.get(), pt.get(), POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, ctx.get()) != kPoint)
    return nullptr;
  const std::string point(reinterpret_cast<char *>(out), kPoint);
  if (expected && *expected != point) return nullptr;
  unsigned char scalar[kScalar];
  if (BN_bn2binpad(d, scalar, kScalar) != static_cast<int>(kScalar)) return nullptr;
  EVP_PKEY *k = build(point, scalar);
  OPENSSL_cleanse(scalar, sizeof scalar);
  return k;
}

std::string publicOctets(const EVP_PKEY *pkey) {
  unsigned char buf[2 * kPoint];
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len) != 1) return std::string();
  return std::string(reinterpret_cast<char *>(buf), len);
}

}  // namespace

bool isSm2(const EVP_PKEY *pkey) {
  // OpenSSL 3 reads an SM2 key as key type "SM2" (whose base id is not
  // EVP_PKEY_SM2); an EC key may still name the SM2 curve.
  if (!pkey) return false;
  if (EVP_PKEY_is_a(pkey, "SM2")) return true;
  if (!EVP_PKEY_is_a(pkey, "EC")) return false;
  char name[16];
  size_t len = 0;
  return EVP_PKEY_get_group_name(pkey, name, sizeof name, &len) == 1 && std::strcmp(name, "SM2") == 0;
}

std::string sm2Point(const EVP_PKEY *pkey) {
  if (!isSm2(pkey)) return std::string();
  Group group = sm2Group();
  const std::string raw = publicOctets(pkey);
  if (!group || raw.empty()) return std::string();
  return uncompressed(group.get(), reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
}

EVP_PKEY *sm2PublicOf(const EVP_PKEY *pkey) {
  const std::string point = sm2Point(pkey);
  return point.empty() ? nullptr : build(point, nullptr);
}

EVP_PKEY *sm2ReadPublic(const unsigned char *p, size_t len, size_t *consumed) {
  if (!p) return nullptr;
  if (len == kPoint && p[0] == 0x04) {
    Group group = sm2Group();
    const std::string point = group ? uncompressed(group.get(), p, len) : std::string();
    if (point.empty()) return nullptr;
    *consumed = len;
    return build(point, nullptr);
  }
  if (len > LONG_MAX) return nullptr;
  const unsigned char *q = p;
  PKey spki(d2i_PUBKEY(nullptr, &q, static_cast<long>(len)));
  if (!spki || !isSm2(spki.get())) return nullptr;
  EVP_PKEY *k = sm2PublicOf(spki.get());
  if (k) *consumed = static_cast<size_t>(q - p);
  return k;
}

EVP_PKEY *sm2ReadPrivate(const unsigned char *p, size_t len, size_t *consumed) {
  if (!p) return nullptr;
  if (len == kScalar) {
    Bn d(BN_bin2bn(p, static_cast<int>(len), nullptr));
    EVP_PKEY *k = fromScalar(d.get(), nullptr);
    if (k) *consumed = len;
    return k;
  }
  if (len > LONG_MAX) return nullptr;
  const unsigned char *q = p;
  EcKey ec(d2i_ECPrivateKey(nullptr, &q, static_cast<long>(len)));
  if (!ec || !EC_KEY_get0_group(ec.get()) || EC_GROUP_get_curve_name(EC_KEY_get0_group(ec.get())) != NID_sm2)
    return nullptr;
  // A public key in the structure must be the scalar's; the reader takes it
  // as it stands (and computes one only when it is absent).
  std::string carried;
  const EC_POINT *pub = EC_KEY_get0_public_key(ec.get());
  if (pub) {
    unsigned char out[kPoint];
    if (EC_POINT_point2oct(EC_KEY_get0_group(ec.get()), pub, POINT_CONVERSION_UNCOMPRESSED, out, sizeof out,
                           nullptr) != kPoint)
      return nullptr;
    carried.assign(reinterpret_cast<char *>(out), kPoint);
  }
  EVP_PKEY *k = fromScalar(EC_KEY_get0_private_key(ec.get()), pub ? &carried : nullptr);
  if (k) *consumed = static_cast<size_t>(q - p);
  return k;
}

std::string sm2PrivateDer(const EVP_PKEY *pkey) {
  if (!isSm2(pkey)) return std::string();
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return std::string();
  Bn d(raw);
  Group group = sm2Group();
  EcKey ec(EC_KEY_new());
  const std::string point = sm2Point(pkey);
  if (!group || !ec || point.empty() || EC_KEY_set_group(ec.get(), group.get()) != 1 ||
      EC_KEY_set_private_key(ec.get(), d.get()) != 1 ||
      EC_KEY_oct2key(ec.get(), reinterpret_cast<const unsigned char *>(point.data()), point.size(), nullptr) != 1)
    return std::string();
  EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_NAMED_CURVE);
  EC_KEY_set_conv_form(ec.get(), POINT_CONVERSION_UNCOMPRESSED);
  unsigned char *out = nullptr;
  const int n = i2d_ECPrivateKey(ec.get(), &out);
  if (n <= 0) return std::string();
  std::string der(reinterpret_cast<char *>(out), static_cast<size_t>(n));
  OPENSSL_clear_free(out, static_cast<size_t>(n));
  return der;
}

EVP_PKEY *sm2Generate() {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *k = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &k) <= 0) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return k;
}

bool sm2Signed(const X509 *cert) { return cert && X509_get_signature_nid(cert) == NID_SM2_with_SM3; }

bool setSm2Identity(X509 *cert) {
  ASN1_OCTET_STRING *id = sm2IdentityOctets(BSM2_DEFAULT_ID);
  if (!id) return false;
  X509_set0_distinguishing_id(cert, id);
  return true;
}

}  // namespace crypto
