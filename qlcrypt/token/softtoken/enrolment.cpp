// Enrolment and key installation: ZRBSign_AcceptCert stores the signing
// certificate of the pending (or current) signing key; ZRBSign_AcceptEncryptCert
// installs the encryption key and then its certificate, which take effect
// together; the encryption pair they replace is kept for opening envelopes.
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/session.h"

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(BSTR certText) {
  return onToken(true, [&](Call &c, TokenRecord &) -> int32_t {
    std::string b64, der;
    if (!ascii(certText, b64) || !base64Decode(b64, der)) return c.fail(Msg::BadCert);
    Cert cert = certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    der = certToDer(cert.get());  // the certificate's own bytes, without anything after it
    Session *s = c.session();
    // The keys are compared inside the callback, on the record that change hands over, so the
    // decision and the update concern the same record.
    return c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          // The pending key is tried first. If it cannot be unwrapped the call stops with
          // KeyLocked and does not go on to the current key.
          if (!cur.pendingKey.empty()) {
            PKey pending = unwrapPrivateKey(s->kek, cur.number, cur.pendingKey);
            if (!pending) return Msg::KeyLocked;
            std::optional<KeyAlg> alg = keyAlgOf(pending.get());
            if (alg && keyMatchesCert(pending.get(), cert.get())) {
              // Key, algorithm and certificate change in one step, so the record does not pair a
              // new key with an old certificate.
              cur.signKey = cur.pendingKey;
              cur.keyAlg = *alg;
              cur.pendingKey.clear();
              cur.signCert = der;
              return kDone;
            }
          }
          // A new certificate for the key already in use: the key and its algorithm stay, and so
          // does a pending key that did not fit.
          if (!cur.signKey.empty()) {
            PKey signing = unwrapPrivateKey(s->kek, cur.number, cur.signKey);
            if (!signing) return Msg::KeyLocked;
            if (keyMatchesCert(signing.get(), cert.get())) {
              cur.signCert = der;
              return kDone;
            }
          }
          return Msg::CertMismatch;
        },
        true);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(BSTR data, BSTR kindText) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    std::string kind;
    if (!ascii(kindText, kind) || (kind != "KEY" && kind != "CERT")) return c.fail(Msg::BadKind);
    Secret b64, der;  // may be a private key
    if (!ascii(data, b64.str()) || !base64Decode(b64.str(), der.str())) return c.fail(Msg::BadInput);
    Session *s = c.session();
    if (kind == "KEY") {
      PKey key = tokenKeyFromDer(der.str());  // RSA or SM2
      if (!key) return c.fail(Msg::BadKey);
      std::string wrapped;
      if (!wrapPrivateKey(s->kek, r.number, key.get(), wrapped)) return c.fail(Msg::CryptoFailed);
      // Kept aside until its certificate arrives, so that key and certificate change together.
      return c.change(
          [&](TokenRecord &cur) -> std::optional<Msg> {
            cur.pendingEncKey = wrapped;
            return kDone;
          },
          true);
    }
    Cert cert = certFromDer(der.str());
    if (!cert) return c.fail(Msg::BadCert);
    std::string certDer = certToDer(cert.get());
    return c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          for (std::string *field : {&cur.pendingEncKey, &cur.encKey}) {
            if (field->empty()) continue;
            PKey key = unwrapPrivateKey(s->kek, cur.number, *field);
            if (!key) return Msg::KeyLocked;
            if (keyMatchesCert(key.get(), cert.get())) {
              const std::string chosen = *field;
              cur.pendingEncKey.clear();
              // The pair it replaces stays, for the envelopes made for it.
              installEncryptionPair(cur, chosen, certDer);
              return kDone;
            }
          }
          return cur.pendingEncKey.empty() && cur.encKey.empty() ? Msg::NoEncKey : Msg::CertMismatch;
        },
        true);
  });
}

}  // extern "C"
