// The token's keys for the entry points, all held on the token: the signing
// key, the encryption key whose content-key decryption opens envelopes, a
// request's key pair generated on the token, and the installation of
// certificates (written next to their keys, paired by CKA_ID) and of an
// encryption key.
#include "qlcrypt/token/pkcs11/internal/session.h"

namespace token::pkcs11 {
namespace {

// A private key on the token, PKCS#1 v1.5 by the token (RSA only).
class P11Signer : public Signer {
 public:
  P11Signer(Objects o, CK_OBJECT_HANDLE key) : o_(o), key_(key) {}
  KeyAlg alg() const override { return KeyAlg::Rsa; }
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override {
    CK_RV rv = o_.sign(key_, md, data, sig);
    if (rv != CKR_OK) return tokenFailure(rv);
    return std::nullopt;
  }

 private:
  Objects o_;
  CK_OBJECT_HANDLE key_;
};

// A request's key pair, generated on the token under the request's label;
// removed again unless kept.
class P11RequestKey : public RequestKey {
 public:
  P11RequestKey(Objects o, CK_OBJECT_HANDLE key, PKey pub) : o_(o), key_(key), signer_(o, key), pub_(std::move(pub)) {}
  ~P11RequestKey() override {
    if (!kept_) o_.destroy(key_);
  }
  KeyAlg alg() const override { return signer_.alg(); }
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override {
    return signer_.sign(md, data, sig);
  }
  EVP_PKEY *publicKey() const override { return pub_.get(); }
  Outcome keep() override {
    kept_ = true;
    destroyKeys(o_, kPendingSignLabel, key_);  // an earlier request's key
    return std::nullopt;
  }

 private:
  Objects o_;
  CK_OBJECT_HANDLE key_;
  P11Signer signer_;
  PKey pub_;
  bool kept_ = false;
};

}  // namespace

Outcome P11Session::signingKey(std::unique_ptr<Signer> &out) {
  CK_OBJECT_HANDLE key;
  std::string cert;
  if (Outcome o = keyOf(kSignLabel, Msg::NoSignKey, key, cert)) return o;
  out = std::make_unique<P11Signer>(objects(), key);
  return std::nullopt;
}

Outcome P11Session::envelopeKeys(std::vector<EnvelopeKey> &out) {
  CK_OBJECT_HANDLE key;
  std::string cert;
  if (Outcome o = keyOf(kEncLabel, Msg::NoEncKey, key, cert)) return o;
  Objects o = objects();
  out.push_back({cert, [o, key](const std::string &wrapped, Secret &contentKey) {
                   return o.decrypt(key, wrapped, contentKey) == CKR_OK;
                 }});
  return std::nullopt;
}

Outcome P11Session::newRequestKey(KeyAlg, int rsaBits, std::unique_ptr<RequestKey> &out) {
  Objects o = objects();
  CK_OBJECT_HANDLE key, pub;
  CK_RV rv = o.generateKeyPair(rsaBits, false, kPendingSignLabel, key, pub);
  if (rv != CKR_OK) return tokenFailure(rv);
  PKey pubKey = o.publicKey(pub);
  o.destroy(pub);
  if (!pubKey) {
    o.destroy(key);
    return tokenFailure(CKR_FUNCTION_FAILED);
  }
  out = std::make_unique<P11RequestKey>(o, key, std::move(pubKey));
  return std::nullopt;
}

Outcome P11Session::install(X509 *cert, const char *currentLabel, const char *pendingLabel, Msg noKey) {
  Objects o = objects();
  std::vector<CK_OBJECT_HANDLE> pending = o.find(CKO_PRIVATE_KEY, pendingLabel);
  std::vector<CK_OBJECT_HANDLE> currentKeys = o.find(CKO_PRIVATE_KEY, currentLabel);
  std::vector<CK_OBJECT_HANDLE> oldCerts = o.find(CKO_CERTIFICATE, currentLabel);
  auto matching = [&](const std::vector<CK_OBJECT_HANDLE> &keys) {
    for (CK_OBJECT_HANDLE k : keys)
      if (o.matches(k, cert)) return k;
    return static_cast<CK_OBJECT_HANDLE>(CK_INVALID_HANDLE);
  };
  CK_OBJECT_HANDLE key = matching(pending);
  bool fromPending = key != CK_INVALID_HANDLE;
  if (!fromPending) key = matching(currentKeys);
  if (key == CK_INVALID_HANDLE) return Failure{pending.empty() && currentKeys.empty() ? noKey : Msg::CertMismatch};
  std::string id;
  if (!o.attribute(key, CKA_ID, id)) return Failure{Msg::CryptoFailed};
  CK_OBJECT_HANDLE added;
  CK_RV rv = o.createCertificate(cert, id, currentLabel, added);
  if (rv != CKR_OK) return tokenFailure(rv);
  // The new certificate is on the token: what it replaces goes.
  for (CK_OBJECT_HANDLE c : oldCerts) o.destroy(c);
  if (fromPending) {
    for (CK_OBJECT_HANDLE k : currentKeys) o.destroy(k);
    rv = o.setLabel(key, currentLabel);
    if (rv != CKR_OK) return tokenFailure(rv);
  }
  return std::nullopt;
}

Outcome P11Session::acceptSigningCert(X509 *cert) {
  return install(cert, kSignLabel, kPendingSignLabel, Msg::CertMismatch);
}

Outcome P11Session::acceptEncryptionKey(EVP_PKEY *key) {
  Objects o = objects();
  CK_OBJECT_HANDLE added;
  // Kept aside until its certificate arrives, so that key and certificate change together.
  CK_RV rv = o.createPrivateKey(key, true, kPendingEncLabel, added);
  if (rv != CKR_OK) return tokenFailure(rv);
  destroyKeys(o, kPendingEncLabel, added);
  return std::nullopt;
}

Outcome P11Session::acceptEncryptionCert(X509 *cert) {
  return install(cert, kEncLabel, kPendingEncLabel, Msg::NoEncKey);
}

}  // namespace token::pkcs11
