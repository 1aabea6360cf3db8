// The software token's keys for the entry points: the signing key, the
// encryption key that opens envelopes, request keys kept aside in the record
// until their certificate comes, and the installation of certificates and of
// an encryption key. Keys are opened with the session's wrapping key.
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/token/common/internal/signer.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/session.h"

namespace tessel {
namespace {

// A request key generated in software, kept wrapped in the record.
class SoftRequestKey : public RequestKey {
 public:
  // Holds the session by reference, so the session must outlive the request key. The wrapped form
  // is made beforehand, which leaves keep() with nothing but the record to change.
  SoftRequestKey(SoftSession &session, PKey key, std::string wrapped)
      : session_(session), signer_(std::move(key)), wrapped_(std::move(wrapped)) {}
  KeyAlg alg() const override { return signer_.alg(); }
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override {
    return signer_.sign(md, data, sig);
  }
  EVP_PKEY *publicKey() const override { return signer_.key(); }
  // Until this is called the new key exists only in memory. It overwrites an earlier pending key,
  // after which a certificate for that earlier request no longer finds its key.
  Outcome keep() override {
    return session_.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          cur.pendingKey = wrapped_;
          return kDone;
        },
        true);
  }

 private:
  SoftSession &session_;
  KeySigner signer_;
  std::string wrapped_;
};

}  // namespace

// Works on the record that ready() loaded, so ready() has to come first in the call.
Outcome SoftSession::signingKey(std::unique_ptr<Signer> &out) {
  if (record_.signKey.empty()) return Failure{Msg::NoSignKey};
  PKey key = unwrap(record_.signKey);
  if (!key) return Failure{Msg::KeyLocked};
  // keyAlgOf() gives an optional, so a key of no known algorithm also differs from keyAlg and is
  // refused.
  if (keyAlgOf(key.get()) != record_.keyAlg) return Failure{Msg::CryptoFailed};  // the record contradicts its key
  out = std::make_unique<KeySigner>(std::move(key));
  return std::nullopt;
}

Outcome SoftSession::envelopeKeys(std::vector<EnvelopeKey> &out) {
  if (record_.encKey.empty()) return Failure{Msg::NoEncKey};
  // Shared ownership lets the lambda below, and its copies, keep the key alive after this method
  // returns; the last one frees it.
  std::shared_ptr<EVP_PKEY> key(unwrap(record_.encKey).release(), EVP_PKEY_free);
  if (!key) return Failure{Msg::KeyLocked};
  out.push_back({record_.encCert, [key](const std::string &wrapped, Secret &contentKey) {
                   return crypto::pkeyDecrypt(key.get(), reinterpret_cast<const unsigned char *>(wrapped.data()),
                                              wrapped.size(), contentKey.str());
                 }});
  return std::nullopt;
}

// Seals the key under kek_ and the token number but stores nothing; the caller decides with
// keep().
Outcome SoftSession::newRequestKey(KeyAlg alg, int rsaBits, std::unique_ptr<RequestKey> &out) {
  PKey key = generateKey(alg, rsaBits);
  if (!key) return Failure{Msg::CryptoFailed};
  std::string wrapped;
  if (!wrapPrivateKey(kek_, record_.number, key.get(), wrapped)) return Failure{Msg::CryptoFailed};
  out = std::make_unique<SoftRequestKey>(*this, std::move(key), std::move(wrapped));
  return std::nullopt;
}

// Tries the pending request key first and the current signing key second. Both are opened with
// kek_, which fits because change() is called with needPin and so refuses a record whose salt or
// verifier differs.
Outcome SoftSession::acceptSigningCert(X509 *cert) {
  const std::string der = certToDer(cert);  // the certificate's own bytes, without anything after it
  return change(
      [&](TokenRecord &cur) -> std::optional<Msg> {
        if (!cur.pendingKey.empty()) {
          PKey pending = unwrap(cur.pendingKey);
          // A pending key that does not open ends the call with KeyLocked; the signing key is not
          // tried then.
          if (!pending) return Msg::KeyLocked;
          std::optional<KeyAlg> alg = keyAlgOf(pending.get());
          if (alg && keyMatchesCert(pending.get(), cert)) {
            // The pending key must be copied before it is cleared. Key, algorithm and certificate
            // change in one write, since signingKey() refuses a key that disagrees with keyAlg.
            cur.signKey = cur.pendingKey;
            cur.keyAlg = *alg;
            cur.pendingKey.clear();
            cur.signCert = der;
            return kDone;
          }
        }
        if (!cur.signKey.empty()) {
          PKey signing = unwrap(cur.signKey);
          if (!signing) return Msg::KeyLocked;
          // A new certificate for the current key replaces only signCert; a pending request key
          // stays in place.
          if (keyMatchesCert(signing.get(), cert)) {
            cur.signCert = der;
            return kDone;
          }
        }
        return Msg::CertMismatch;
      },
      true);
}

// Sets the key aside as pending, replacing one already waiting. encKey and encCert stay in use
// until acceptEncryptionCert() finds the matching certificate.
Outcome SoftSession::acceptEncryptionKey(EVP_PKEY *key) {
  std::string wrapped;
  if (!wrapPrivateKey(kek_, record_.number, key, wrapped)) return Failure{Msg::CryptoFailed};
  return change(
      [&](TokenRecord &cur) -> std::optional<Msg> {
        cur.pendingEncKey = wrapped;
        return kDone;
      },
      true);
}

Outcome SoftSession::acceptEncryptionCert(X509 *cert) {
  const std::string der = certToDer(cert);
  return change(
      [&](TokenRecord &cur) -> std::optional<Msg> {
        // The waiting key comes before the current one, so a certificate that fits both takes the
        // waiting key.
        for (std::string *field : {&cur.pendingEncKey, &cur.encKey}) {
          if (field->empty()) continue;
          PKey key = unwrap(*field);
          if (!key) return Msg::KeyLocked;
          if (keyMatchesCert(key.get(), cert)) {
            // field may point at pendingEncKey itself, so the copy has to come before the clear.
            cur.encKey = *field;
            cur.pendingEncKey.clear();
            cur.encCert = der;
            return kDone;
          }
        }
        // Reached when no key matched: with both fields empty there was nothing to match, giving
        // NoEncKey; with at least one filled the certificate belongs to another key, giving
        // CertMismatch.
        return cur.pendingEncKey.empty() && cur.encKey.empty() ? Msg::NoEncKey : Msg::CertMismatch;
      },
      true);
}

}  // namespace tessel
