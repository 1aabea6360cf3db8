// The ZRBSign_* functions of renewal and key installation: ZRBSign_GenCertReq
// has the token make a new signing key and builds the PKCS#10 request that
// the key signs; ZRBSign_AcceptCert installs the signing certificate of the
// pending (or current) signing key; ZRBSign_AcceptEncryptCert takes the
// encryption key and then its certificate, which take effect together.
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/token/common/internal/call.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/common/internal/request.h"

using namespace token::common;

namespace {

bool refusedSm2(bool sm2) { return sm2 && !tokenBackend().sm2(); }

}  // namespace

extern "C" {

// The key is of TOKEN_KEY_ALG: RSA of TOKEN_KEY_BITS, or SM2.
int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn,
                                        int32_t, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    std::optional<KeyAlg> alg = keyAlgSetting();
    if (!alg) return c.fail(Msg::BadSetting);
    if (refusedSm2(*alg == KeyAlg::Sm2)) return c.fail(Msg::Sm2Unsupported);
    std::optional<int> bits = keyBits();
    if (*alg == KeyAlg::Rsa && !bits) return c.fail(Msg::BadSetting);
    Subject subject;
    if (!requestSubject(cc, o, ou, st, l, email, cn, subject)) return c.fail(Msg::BadInput);
    Name name = subjectName(subject);
    if (!name) return c.fail(Msg::BadInput);
    std::unique_ptr<RequestKey> key;
    if (Outcome f = c.backend().newRequestKey(*alg, bits.value_or(0), key)) return c.fail(*f);
    if (!key) return c.fail(Msg::CryptoFailed);
    std::string der;
    if (Outcome f = makeRequest(name.get(), *key, der)) return c.fail(*f);
    if (Outcome f = key->keep()) return c.fail(*f);
    return c.giveBase64(der, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(BSTR certText) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, der;
    if (!ascii(certText, b64) || !base64Decode(b64, der)) return c.fail(Msg::BadCert);
    Cert cert = certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    if (refusedSm2(certIsSm2(cert.get()))) return c.fail(Msg::Sm2Unsupported);
    if (Outcome f = c.backend().acceptSigningCert(cert.get())) return c.fail(*f);
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(BSTR data, BSTR kindText) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string kind;
    if (!ascii(kindText, kind) || (kind != "KEY" && kind != "CERT")) return c.fail(Msg::BadKind);
    Secret b64, der;  // may be a private key
    if (!ascii(data, b64.str()) || !base64Decode(b64.str(), der.str())) return c.fail(Msg::BadInput);
    if (kind == "KEY") {
      PKey key = tokenKeyFromDer(der.str());  // RSA or SM2
      if (!key) return c.fail(Msg::BadKey);
      if (refusedSm2(keyAlgOf(key.get()) == KeyAlg::Sm2)) return c.fail(Msg::Sm2Unsupported);
      if (Outcome f = c.backend().acceptEncryptionKey(key.get())) return c.fail(*f);
      return 0;
    }
    Cert cert = certFromDer(der.str());
    if (!cert) return c.fail(Msg::BadCert);
    if (refusedSm2(certIsSm2(cert.get()))) return c.fail(Msg::Sm2Unsupported);
    if (Outcome f = c.backend().acceptEncryptionCert(cert.get())) return c.fail(*f);
    return 0;
  });
}

}  // extern "C"
