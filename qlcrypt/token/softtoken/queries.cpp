// The ZRBSign_* functions that read the selected token: its number, type,
// certificates and certificate fields.
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/cert_field.h"
#include "qlcrypt/token/softtoken/internal/session.h"

using namespace tessel;

extern "C" {

// The null check on out sits inside the callback, so a problem that onToken finds with the session
// or token is reported before a missing out pointer.
int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(BSTR *out) {
  return onToken(false, [&](Call &c, TokenRecord &r) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    return giveAscii(r.number, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(BSTR *out) {
  return onToken(false, [&](Call &c, TokenRecord &r) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    return giveAscii(r.type, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

// Selector 0 hands out the signing certificate and 1 the encryption certificate; a 2 or -1 ends in
// BadInput. A token without the wanted certificate gives a message of its own for each kind, so
// the two cases stay distinguishable.
int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(BSTR *out, int32_t selector) {
  return onToken(false, [&](Call &c, TokenRecord &r) -> int32_t {
    if (!out || (selector != 0 && selector != 1)) return c.fail(Msg::BadInput);
    const std::string &der = selector == 0 ? r.signCert : r.encCert;
    if (der.empty()) return c.fail(selector == 0 ? Msg::NoSignCert : Msg::NoEncCert);
    return c.giveBase64(der, out);
  });
}

// The certificate is the caller's, as Base64 of DER, and the token's record is ignored (its
// parameter has no name). The call still goes through onToken, so its checks apply here too.
int32_t ZRBSIGN_CALL ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *out) {
  return onToken(false, [&](Call &c, TokenRecord &) -> int32_t {
    std::string b64, der, f, sub;
    if (!out) return c.fail(Msg::BadInput);
    if (!ascii(cert, b64) || !base64Decode(b64, der) || !certFromDer(der)) return c.fail(Msg::BadCert);
    std::u16string wf = wide(field), ws = wide(subField);
    if (!platform::wideToAnsi(wf, f) || !platform::wideToAnsi(ws, sub)) return c.fail(Msg::BadInput);
    std::string value = certificateField(der, f, sub);
    return c.giveBase64(value, out);
  });
}

}  // extern "C"
