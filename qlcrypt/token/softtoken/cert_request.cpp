// Certificate requests: ZRBSign_GenCertReq makes a new signing key, kept
// aside in the record until its certificate comes, and a PKCS#10 request.
// The key is of TOKEN_KEY_ALG: RSA of TOKEN_KEY_BITS with a SHA-256
// signature, or SM2 with an SM2-with-SM3 signature (default user identity).
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <utility>

#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/session.h"


using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn,
                                        int32_t, BSTR *out) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    std::optional<KeyAlg> alg = keyAlgSetting();
    std::optional<int> bits = keyBits();
    if (!alg || (*alg == KeyAlg::Rsa && !bits)) return c.fail(Msg::BadSetting);
    Subject subject;
    if (!requestSubject(cc, o, ou, st, l, email, cn, subject)) return c.fail(Msg::BadInput);
    Name name = subjectName(subject);
    if (!name) return c.fail(Msg::BadInput);
    PKey key = generateKey(*alg, bits.value_or(0));
    if (!key) return c.fail(Msg::CryptoFailed);
    Req req(X509_REQ_new());
    if (!req || X509_REQ_set_version(req.get(), 0) != 1 || X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
        X509_REQ_set_pubkey(req.get(), key.get()) != 1 || !signRequest(req.get(), key.get()))
      return c.fail(Msg::CryptoFailed);
    const std::string der = crypto::derOf(req.get(), i2d_X509_REQ);
    if (der.empty()) return c.fail(Msg::CryptoFailed);
    std::string wrapped;
    if (!wrapPrivateKey(c.session()->kek, r.number, key.get(), wrapped)) return c.fail(Msg::CryptoFailed);
    if (int32_t e = c.change(
            [&](TokenRecord &cur) -> std::optional<Msg> {
              cur.pendingKey = wrapped;
              return kDone;
            },
            true))
      return e;
    return c.giveBase64(der, out);
  });
}

}  // extern "C"
