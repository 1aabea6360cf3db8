// BKey over OpenSSL's EVP_PKEY. The RSA readers and writers are the PKCS#1
// ones (d2i_/i2d_PublicKey and PrivateKey with key kind RSA); the SM2 ones
// (internal/sm2.h) are at the end.
// EVP_PKEY_get0_RSA is the only way to hand out the RSA structure itself.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "qlcrypt/crypto/key.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/internal/sm2.h"
#include "qlcrypt/platform/internal/secret.h"

namespace {

EVP_PKEY *envelope(void *p) { return static_cast<EVP_PKEY *>(p); }

using crypto::Bn;
using crypto::BnCtx;

// A big-number parameter of the key, or null when it has none.
Bn keyParam(const EVP_PKEY *pkey, const char *name) {
  BIGNUM *b = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &b) != 1) return Bn();
  return Bn(b);
}

// Encodes the key into a bounded working buffer; 0 or less on failure or
// when the encoding would not fit.
int encode(const EVP_PKEY *pkey, bool priv, std::string *out, int bound) {
  int len = priv ? i2d_PrivateKey(pkey, nullptr) : i2d_PublicKey(pkey, nullptr);
  if (len <= 0 || len > bound) return len > bound ? -1 : len;
  std::vector<unsigned char> buf(static_cast<size_t>(len));
  unsigned char *p = buf.data();
  int written = priv ? i2d_PrivateKey(pkey, &p) : i2d_PublicKey(pkey, &p);
  if (written > 0 && written <= len) out->assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(written));
  OPENSSL_cleanse(buf.data(), buf.size());
  return written;
}

// The SM2 encoding of the key: the point, or the SEC1 private key.
std::string sm2Encoding(const EVP_PKEY *pkey, bool priv) {
  return priv ? crypto::sm2PrivateDer(pkey) : crypto::sm2Point(pkey);
}

}  // namespace

BKey::BKey() : format_(16), alg_(0), type_(0), pkey_(nullptr) {}

BKey::BKey(int alg, int type, const std::string &der) : format_(16), alg_(alg), type_(type), pkey_(nullptr) {
  if (der.size() > 1) Load(der, 0, 0, 0);
}

BKey::BKey(const BKey &other)
    : format_(other.format_), alg_(other.alg_), type_(other.type_), der_(other.der_), pkey_(nullptr) {
  if (other.pkey_) Load(der_, format_, 0, 0);
}

BKey &BKey::operator=(const BKey &other) {
  const platform::Secret der(other.Dump(0));
  int alg = other.alg_, type = other.type_, format = other.format_;
  alg_ = alg;
  type_ = type;
  Load(der.str(), format, 0, 0);
  return *this;
}

BKey::~BKey() {
  Remove();
  clearDer();
}

void BKey::clearDer() {
  platform::wipe(der_);
  der_.clear();
}

void BKey::Remove() {
  if (pkey_) EVP_PKEY_free(envelope(pkey_));
  pkey_ = nullptr;
}

int BKey::Load(const std::string &der, int format, int alg, int type) {
  if (der.size() > static_cast<size_t>(BKEY_MAX_DER)) return -1;
  format_ = format;
  if (alg != 0) {
    alg_ = alg;
    type_ = type;
  }
  try {
    if (alg_ == BKEY_ALG_NONE) return 0;
    if (alg_ == BKEY_ALG_SM2) return loadSm2(der);
    if (alg_ != BKEY_ALG_RSA) throw BException("key alg is not implemented");
    Remove();
    if (type_ != BKEY_TYPE_PUBLIC && type_ != BKEY_TYPE_PRIVATE) throw BException("key type error");
    const bool priv = type_ == BKEY_TYPE_PRIVATE;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    long n = static_cast<long>(der.size());
    EVP_PKEY *k = priv ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, n) : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, n);
    if (!k || EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) {
      EVP_PKEY_free(k);
      throw BException(priv ? "private key load err" : "public key load err");
    }
    // Only the canonical PKCS#1 DER is a key here: the reader also takes
    // other wrappings (PKCS#8) and non-minimal integers, whose bytes are not
    // the key's encoding, so Dump would give other bytes than were loaded.
    const size_t consumed = static_cast<size_t>(p - reinterpret_cast<const unsigned char *>(der.data()));
    std::string again;
    int len = encode(k, priv, &again, BKEY_MAX_DER);
    const bool same = len > 0 && again.size() == consumed && der.compare(0, consumed, again) == 0;
    platform::wipe(again);
    if (!same) {
      EVP_PKEY_free(k);
      throw BException(priv ? "private key load err" : "public key load err");
    }
    pkey_ = k;
    if (len > 0 && static_cast<size_t>(len) <= der.size()) {
      if (&der == &der_) {
        der_.resize(static_cast<size_t>(len));
      } else {
        clearDer();
        der_.assign(der, 0, static_cast<size_t>(len));
      }
    }
    return len;
  } catch (const BException &) {
    throw;
  } catch (...) {
    Remove();
    throw BException("unknown key load error");
  }
}

int BKey::loadSm2(const std::string &der) {
  Remove();
  if (type_ != BKEY_TYPE_PUBLIC && type_ != BKEY_TYPE_PRIVATE) throw BException("key type error");
  const bool priv = type_ == BKEY_TYPE_PRIVATE;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  size_t consumed = 0;
  EVP_PKEY *k = priv ? crypto::sm2ReadPrivate(p, der.size(), &consumed) : crypto::sm2ReadPublic(p, der.size(), &consumed);
  std::string canonical = k ? sm2Encoding(k, priv) : std::string();
  if (canonical.empty()) {
    EVP_PKEY_free(k);
    throw BException(priv ? "private key load err" : "public key load err");
  }
  pkey_ = k;
  // The object keeps the canonical encoding (what Dump gives), whichever
  // of the two encodings was loaded.
  clearDer();
  der_.swap(canonical);
  return static_cast<int>(consumed);
}

std::string BKey::Dump(int) const {
  try {
    if (!pkey_) throw BException("key is not validate for dump");
    if (type_ != BKEY_TYPE_PUBLIC && type_ != BKEY_TYPE_PRIVATE) throw BException("key type err");
    std::string out;
    if (alg_ == BKEY_ALG_SM2) {
      out = sm2Encoding(envelope(pkey_), type_ == BKEY_TYPE_PRIVATE);
      if (out.empty()) throw BException("key dump err");
      return out;
    }
    if (encode(envelope(pkey_), type_ == BKEY_TYPE_PRIVATE, &out, BKEY_MAX_DER) <= 0 || out.empty())
      throw BException("key dump err");
    return out;
  } catch (const BException &) {
    throw;
  } catch (...) {
    throw BException("unknown BKey Dump error");
  }
}

int BKey::Length() const {
  if (!pkey_) return 0;
  if (alg_ == BKEY_ALG_SM2) return BSM2_SCALAR_SIZE;
  if (EVP_PKEY_get_base_id(envelope(pkey_)) != EVP_PKEY_RSA) return 0;
  int bits = EVP_PKEY_get_bits(envelope(pkey_));
  return bits > 0 ? (bits + 7) / 8 : 0;
}

bool BKey::IsValidate() const {
  return pkey_ && (alg_ == BKEY_ALG_RSA || alg_ == BKEY_ALG_RSA_OTHER || alg_ == BKEY_ALG_SM2);
}

void *BKey::Key() const {
  if (!pkey_ || EVP_PKEY_get_base_id(envelope(pkey_)) != EVP_PKEY_RSA) return nullptr;
  return const_cast<RSA *>(EVP_PKEY_get0_RSA(envelope(pkey_)));
}

std::string BKey::GetPublicKeyData() const {
  std::string out;
  if (pkey_ && alg_ == BKEY_ALG_SM2) return crypto::sm2Point(envelope(pkey_));
  if (pkey_) encode(envelope(pkey_), false, &out, BKEY_MAX_PUBLIC_DER);
  return out;
}

int BKey::CheckPair(const BKey &other) const {
  if (alg_ == BKEY_ALG_SM2 && other.alg_ == BKEY_ALG_SM2) return checkSm2Pair(other);
  if (alg_ != BKEY_ALG_RSA || other.alg_ != BKEY_ALG_RSA) return 0;
  const BKey *priv = nullptr, *pub = nullptr;
  if (type_ == BKEY_TYPE_PRIVATE && other.type_ == BKEY_TYPE_PUBLIC) {
    priv = this;
    pub = &other;
  } else if (type_ == BKEY_TYPE_PUBLIC && other.type_ == BKEY_TYPE_PRIVATE) {
    priv = &other;
    pub = this;
  } else {
    return 0;
  }
  if (!priv->pkey_ || !pub->pkey_) return 0;
  const EVP_PKEY *kv = envelope(priv->pkey_), *kb = envelope(pub->pkey_);

  BnCtx ctx(BN_CTX_new());
  if (!ctx) return 0;
  Bn n = keyParam(kv, OSSL_PKEY_PARAM_RSA_N), e = keyParam(kv, OSSL_PKEY_PARAM_RSA_E);
  Bn d = keyParam(kv, OSSL_PKEY_PARAM_RSA_D);
  Bn p = keyParam(kv, OSSL_PKEY_PARAM_RSA_FACTOR1), q = keyParam(kv, OSSL_PKEY_PARAM_RSA_FACTOR2);

  // The private key is consistent in itself.
  if (!d) {
    if (!n || !e) return 0;
  } else {
    if (!p || !q || !n) return 0;
    if (BN_check_prime(p.get(), ctx.get(), nullptr) != 1) return 0;
    if (BN_check_prime(q.get(), ctx.get(), nullptr) != 1) return 0;
    Bn pq(BN_new());
    if (!pq || !BN_mul(pq.get(), p.get(), q.get(), ctx.get())) throw BException("bn_mul error");
    if (BN_cmp(pq.get(), n.get()) != 0) return 0;
  }

  // The public key is complete and has the same modulus.
  Bn pn = keyParam(kb, OSSL_PKEY_PARAM_RSA_N), pe = keyParam(kb, OSSL_PKEY_PARAM_RSA_E);
  if (!pn || !pe || !n || BN_cmp(n.get(), pn.get()) != 0) return 0;

  // d * e == 1 mod lcm(p - 1, q - 1).
  if (!d || !p || !q) return 0;
  Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), g(BN_new()), phi(BN_new()), lambda(BN_new()), de(BN_new()),
      r(BN_new());
  if (!p1 || !q1 || !g || !phi || !lambda || !de || !r) return 0;
  if (!BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1)) return 0;
  if (!BN_gcd(g.get(), p1.get(), q1.get(), ctx.get())) return 0;
  if (!BN_mul(phi.get(), p1.get(), q1.get(), ctx.get())) return 0;
  if (!BN_div(lambda.get(), nullptr, phi.get(), g.get(), ctx.get())) return 0;
  if (!BN_mul(de.get(), d.get(), pe.get(), ctx.get())) return 0;
  if (!BN_mod(r.get(), de.get(), lambda.get(), ctx.get())) return 0;
  return BN_is_one(r.get()) ? type_ : 0;
}

int BKey::checkSm2Pair(const BKey &other) const {
  if (type_ == other.type_ || (type_ != BKEY_TYPE_PUBLIC && type_ != BKEY_TYPE_PRIVATE) ||
      (other.type_ != BKEY_TYPE_PUBLIC && other.type_ != BKEY_TYPE_PRIVATE) || !pkey_ || !other.pkey_)
    return 0;
  // A loaded private key's point is the one its scalar gives (checked when
  // it was loaded): the pair holds when the points are equal.
  const std::string a = crypto::sm2Point(envelope(pkey_)), b = crypto::sm2Point(envelope(other.pkey_));
  return !a.empty() && a == b ? type_ : 0;
}

// ---- SM2 keys ------------------------------------------------------------------
// A key object always holds an EVP_PKEY of key type "SM2" built from the
// point (and scalar), whatever encoding it came from, so that the signature
// and encryption operations find the SM2 implementations. d2i_ECPrivateKey
// is the one reader of exactly the SEC1 structure (the generic readers fall
// back to PKCS#8); deprecated in OpenSSL 3 like the RSA accessors above.
// These live here because both token libraries build this file with the
// certificate class.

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
  ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
  if (!id || ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char *>(BSM2_DEFAULT_ID),
                                   static_cast<int>(sizeof BSM2_DEFAULT_ID - 1)) != 1) {
    ASN1_OCTET_STRING_free(id);
    return false;
  }
  X509_set0_distinguishing_id(cert, id);
  return true;
}

}  // namespace crypto
