/*
 * Checks a PIN against a stored token record, seals and opens the private keys held in that
 * record, and issues certificates and signatures through OpenSSL. A PIN is first brought to UTF-8
 * bytes; checkPin then derives keys from them, compares the verifier and settles the failure count
 * through TokenStore. Changing a PIN means every stored key must be opened with the old key and
 * sealed with the new one. Limits come from settings, and an absent or out-of-range value is
 * reported as no value instead of being replaced by a default.
 */
#include "token/softtoken/internal/token_ops.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "platform/settings.h"
#include "platform/textconv.h"

namespace tessel {

std::string pinBytesFromWide(const std::u16string &pin) {
  std::string out;
  // 65001 is the UTF-8 code page. A failed conversion yields an empty string, so no partly
  // converted PIN gets out.
  if (!platform::wideToMultiByte(65001, pin, out)) out.clear();
  return out;
}

std::string pinBytesFromAnsi(const std::string &pin) {
  std::u16string wide;
  // Text that cannot be widened is passed on as the original bytes; otherwise the PIN ends up as
  // the same UTF-8 that the wide route gives.
  if (!platform::ansiToWide(pin, wide)) return pin;
  std::string out = pinBytesFromWide(wide);
  if (!wide.empty()) OPENSSL_cleanse(&wide[0], wide.size() * sizeof(char16_t));
  return out;
}

std::optional<long> pinLimit() {
  std::optional<long> limit = platform::settingInt("TOKEN_PIN_LIMIT");
  if (!limit || *limit < 1) return std::nullopt;
  return limit;
}

PinCheck checkPin(const std::string &folder, const std::string &pin) {
  PinCheck c;
  std::optional<long> limit = pinLimit();
  if (!limit) {
    c.error = Msg::BadSetting;
    return c;
  }
  // The costly derivation runs outside the lock; the count is changed under it,
  // and only when the verifier is still the one the PIN was checked against.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Loaded afresh in each round, so a retry derives from the new salt and iteration count.
    if (!TokenStore::load(folder, c.record)) {
      c.error = Msg::NoToken;
      return c;
    }
    if (c.record.failures >= *limit) {
      c.error = Msg::Locked;
      return c;
    }
    if (!derivePinKeys(pin, c.record.salt, c.record.iterations, c.keys)) {
      c.error = Msg::CryptoFailed;
      return c;
    }
    bool right = verifierMatches(c.record, c.keys);
    // A right PIN with a zero count has nothing to store, so the usual success never takes the
    // exclusive lock.
    if (right && c.record.failures == 0) {
      c.ok = true;
      return c;
    }
    bool stale = false, locked = false;
    long failures = 0;
    TokenStore::Update u = TokenStore::update(folder, [&](TokenRecord &cur) {
      // If the PIN was changed since the load, the comparison says nothing about the current one,
      // so the count must stay as it is.
      if (cur.salt != c.record.salt || cur.verifier != c.record.verifier ||
          cur.iterations != c.record.iterations) {
        stale = true;
        return false;
      }
      if (cur.failures >= *limit) {
        locked = true;
        return false;
      }
      cur.failures = right ? 0 : cur.failures + 1;
      failures = cur.failures;
      return true;
    });
    // Tested before the update result: a stale or locked record makes the callback return false,
    // which comes back as Unchanged and would otherwise be reported as StoreFailed below.
    if (stale) continue;
    if (u == TokenStore::Update::ReadFailed) {
      c.error = Msg::NoToken;
      return c;
    }
    if (locked) {
      c.error = Msg::Locked;
      return c;
    }
    if (u != TokenStore::Update::Written) {
      c.error = Msg::StoreFailed;
      return c;
    }
    if (right) {
      c.record.failures = 0;
      c.ok = true;
      return c;
    }
    c.keys = PinKeys();
    // With a limit of 5 and 2 stored failures, a wrong PIN stores 3 and leaves 2 attempts; with 4
    // stored it stores 5, leaves 0 and reports Locked at once.
    c.attemptsLeft = *limit - failures;
    c.error = c.attemptsLeft > 0 ? Msg::WrongPin : Msg::Locked;
    return c;
  }
  // Reached only when all five rounds found the record changed underneath them.
  c.error = Msg::StoreFailed;
  return c;
}

PKey unwrapPrivateKey(const Secret &kek, const std::string &number, const std::string &wrapped) {
  Secret der;
  if (!unwrapKey(kek, number, wrapped, der)) return nullptr;
  return privateKeyFromDer(der.str());
}

bool wrapPrivateKey(const Secret &kek, const std::string &number, EVP_PKEY *key, std::string &wrapped) {
  // An empty DER means the key could not be serialized, and it is refused before anything is
  // wrapped.
  Secret der = privateKeyToDer(key);
  return !der.empty() && wrapKey(kek, number, der, wrapped);
}

bool rewrapForNewPin(TokenRecord &r, const Secret &oldKek, const std::string &newPin) {
  // All work is done on a copy, so a failure at any key leaves r with its old PIN and old keys
  // still matching each other.
  TokenRecord next = r;
  Secret newKek;
  if (!setPin(next, newPin, newKek)) return false;
  for (std::string *field : {&next.signKey, &next.encKey, &next.pendingKey, &next.pendingEncKey}) {
    // An empty field means no such key is stored; there is nothing to unwrap.
    if (field->empty()) continue;
    Secret plain;
    if (!unwrapKey(oldKek, r.number, *field, plain) || !wrapKey(newKek, r.number, plain, *field)) return false;
  }
  next.failures = 0;
  r = std::move(next);
  return true;
}

bool addNameEntry(X509_NAME *name, int nid, const std::string &bytes) {
  // An absent attribute is left out of the name and counts as success.
  if (bytes.empty()) return true;
  return X509_NAME_add_entry_by_NID(name, nid, V_ASN1_APP_CHOOSE,
                                    reinterpret_cast<const unsigned char *>(bytes.data()),
                                    static_cast<int>(bytes.size()), -1, 0) == 1;
}

namespace {

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores its own copy, so the extension is freed whether or not adding worked.
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

Cert issueCertificate(EVP_PKEY *caKey, X509 *caCert, EVP_PKEY *subjectKey, X509_NAME *subject,
                      long days, bool forEncryption) {
  if (!caKey || !caCert || !subjectKey || !subject || days < 1) return nullptr;
  Cert cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the serial positive and setting the lowest bit keeps the first byte
  // nonzero, so it is always eight bytes long: 0x80 becomes 0x01, 0xFE becomes 0x7F.
  serial[0] &= 0x7F;
  serial[0] |= 0x01;
  BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // Version 2 encodes X.509 v3, which extensions require. The public key must be set before the
  // "hash" key identifier, which is computed from it, and signing comes last because the signature
  // covers all the rest.
  ok = ok && X509_set_version(cert.get(), 2) == 1 &&
       X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert)) == 1 &&
       X509_set_subject_name(cert.get(), subject) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24L * 3600L) != nullptr &&
       X509_set_pubkey(cert.get(), subjectKey) == 1 &&
       addExtension(cert.get(), caCert, NID_basic_constraints, "CA:FALSE") &&
       addExtension(cert.get(), caCert, NID_key_usage,
                    forEncryption ? "critical,keyEncipherment,dataEncipherment"
                                  : "critical,digitalSignature,nonRepudiation") &&
       addExtension(cert.get(), caCert, NID_subject_key_identifier, "hash") &&
       X509_sign(cert.get(), caKey, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

std::optional<int> keyBits() {
  std::optional<long> bits = platform::settingInt("TOKEN_KEY_BITS");
  // The upper bound also makes the narrowing to int lossless.
  if (!bits || *bits < 1024 || *bits > 16384) return std::nullopt;
  return static_cast<int>(*bits);
}

bool signWith(EVP_PKEY *key, const EVP_MD *md, const std::string &data, std::string &sig) {
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  size_t len = 0;
  // pctx belongs to ctx and is not freed separately. The first EVP_DigestSign, with a null output,
  // only asks for the largest signature size.
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(data.data()),
                     data.size()) != 1)
    return false;
  std::string out(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&out[0]), &len,
                     reinterpret_cast<const unsigned char *>(data.data()), data.size()) != 1)
    return false;
  // The second call sets len to the bytes really written. sig is replaced only now, so a failure
  // leaves it untouched.
  out.resize(len);
  sig.swap(out);
  return true;
}

}  // namespace tessel
