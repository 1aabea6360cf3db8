// BKey over OpenSSL's EVP_PKEY. The RSA readers and writers are the PKCS#1
// ones (d2i_/i2d_PublicKey and PrivateKey with key kind RSA); the SM2 ones
// those of sm2_key.h.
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
#include "qlcrypt/crypto/sm2_key.h"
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
