// PKCS#7 envelopes: ZRBSign_P7Encrypt for a recipient certificate (made in
// software; an SM2 recipient is refused, as PKCS#11 has no SM2) and
// ZRBSign_P7Decrypt, whose content key the token's encryption key opens, or
// a retired one when the envelope was made for its certificate.
#include "qlcrypt/token/common/internal/envelope.h"
#include "qlcrypt/token/pkcs11/internal/p11_envelope.h"
#include "qlcrypt/token/pkcs11/internal/session.h"

#include <vector>

using namespace token::pkcs11;
namespace common = token::common;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    std::string b64, bytes, certB64, der, env;
    if (!out || !common::ascii(data, b64) || !common::base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    if (!common::ascii(recipientCert, certB64) || !common::base64Decode(certB64, der)) return c.fail(Msg::BadCert);
    if (std::optional<Msg> m = common::makeEnvelope(bytes, der, env, false)) return c.fail(*m);
    return c.giveBase64(env, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(BSTR envelope, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, env;
    if (!out || !common::ascii(envelope, b64) || !common::base64Decode(b64, env) || env.empty())
      return c.fail(Msg::BadInput);
    b64 = std::string();
    // The current pair, then the retired ones.
    std::vector<std::string> ders;
    std::vector<CK_OBJECT_HANDLE> keys;
    if (int32_t e = c.encryptionPairs(ders, keys)) return e;
    std::vector<common::Cert> certs;
    std::vector<X509 *> candidates;
    for (const std::string &der : ders) {
      certs.push_back(common::certFromDer(der));
      candidates.push_back(certs.back().get());
    }
    if (!candidates.front()) return c.fail(Msg::NoEncCert);
    common::EnvelopeForm form;
    size_t chosen = 0;
    if (std::optional<Msg> m = common::findRecipient(env, candidates, form, chosen)) return c.fail(*m);
    if (form != common::EnvelopeForm::Pkcs7) return c.fail(Msg::BadInput);  // no SM2 here
    Objects o = c.session()->objects();
    const CK_OBJECT_HANDLE key = keys[chosen];
    Secret plain;
    std::optional<Msg> m = openEnvelope(
        env, candidates[chosen],
        [&](const std::string &wrapped, Secret &contentKey) { return o.decrypt(key, wrapped, contentKey) == CKR_OK; },
        plain);
    if (m) return c.fail(*m);
    return c.giveBase64(plain.str(), out);
  });
}

}  // extern "C"
