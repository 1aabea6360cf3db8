// Enrolment and key installation: ZRBSign_AcceptCert writes the signing
// certificate of the pending (or current) signing key; ZRBSign_AcceptEncryptCert
// writes the encryption key and then its certificate, which take effect
// together; the encryption pair they replace stays, labelled retired, for
// opening the envelopes made for it.
#include "qlcrypt/token/pkcs11/internal/session.h"

namespace token::pkcs11 {

int32_t Call::install(X509 *cert, const char *currentLabel, const char *pendingLabel, const char *retiredLabel,
                      Msg noKey) {
  Objects o = s_->objects();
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
  if (key == CK_INVALID_HANDLE) return fail(pending.empty() && currentKeys.empty() ? noKey : Msg::CertMismatch);
  std::string id;
  if (!o.attribute(key, CKA_ID, id)) return fail(Msg::CryptoFailed);
  CK_OBJECT_HANDLE added;
  CK_RV rv = o.createCertificate(cert, id, currentLabel, added);
  if (rv != CKR_OK) return failToken(rv);
  // The new certificate is on the token: what it replaces goes, or is kept
  // under retiredLabel (a certificate that the new one repeats goes).
  const std::string newDer = common::certToDer(cert);
  auto retire = [&](CK_OBJECT_HANDLE obj, bool keep) {
    if (!keep || !retiredLabel || o.setLabel(obj, retiredLabel) != CKR_OK) o.destroy(obj);
  };
  for (CK_OBJECT_HANDLE c : oldCerts) {
    std::string der;
    retire(c, o.attribute(c, CKA_VALUE, der) && der != newDer);
  }
  if (fromPending) {
    for (CK_OBJECT_HANDLE k : currentKeys) retire(k, true);
    rv = o.setLabel(key, currentLabel);
    if (rv != CKR_OK) return failToken(rv);
  }
  return 0;
}

}  // namespace token::pkcs11

using namespace token::pkcs11;
namespace common = token::common;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(BSTR certText) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, der;
    if (!common::ascii(certText, b64) || !common::base64Decode(b64, der)) return c.fail(Msg::BadCert);
    common::Cert cert = common::certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    if (common::certIsSm2(cert.get())) return c.fail(Msg::Sm2Unsupported);  // no standard SM2 mechanism
    return c.install(cert.get(), kSignLabel, kPendingSignLabel, nullptr, Msg::CertMismatch);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(BSTR data, BSTR kindText) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string kind;
    if (!common::ascii(kindText, kind) || (kind != "KEY" && kind != "CERT")) return c.fail(Msg::BadKind);
    Secret b64, der;  // may be a private key
    if (!common::ascii(data, b64.str()) || !common::base64Decode(b64.str(), der.str())) return c.fail(Msg::BadInput);
    if (kind == "KEY") {
      common::PKey key = common::tokenKeyFromDer(der.str());
      if (!key) return c.fail(Msg::BadKey);
      if (common::keyAlgOf(key.get()) != common::KeyAlg::Rsa) return c.fail(Msg::Sm2Unsupported);
      Objects o = c.session()->objects();
      CK_OBJECT_HANDLE added;
      // Kept aside until its certificate arrives, so that key and certificate change together.
      CK_RV rv = o.createPrivateKey(key.get(), true, kPendingEncLabel, added);
      if (rv != CKR_OK) return c.failToken(rv);
      destroyKeys(o, kPendingEncLabel, added);
      return 0;
    }
    common::Cert cert = common::certFromDer(der.str());
    if (!cert) return c.fail(Msg::BadCert);
    if (common::certIsSm2(cert.get())) return c.fail(Msg::Sm2Unsupported);
    return c.install(cert.get(), kEncLabel, kPendingEncLabel, kRetiredEncLabel, Msg::NoEncKey);
  });
}

}  // extern "C"
