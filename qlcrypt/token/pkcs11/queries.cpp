// The ZRBSign_* functions that read the selected token: its number, type,
// certificates and certificate fields.
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/cert_field.h"
#include "qlcrypt/token/pkcs11/internal/session.h"

using namespace token::pkcs11;
namespace common = token::common;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    return common::giveAscii(c.session()->serial, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    // PKCS#11 knows no token types: every token over it is of type 1.
    return common::giveAscii("1", out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(BSTR *out, int32_t selector) {
  return onToken(false, [&](Call &c) -> int32_t {
    if (!out || (selector != 0 && selector != 1)) return c.fail(Msg::BadInput);
    CK_OBJECT_HANDLE obj;
    std::string der, id;
    if (int32_t e = c.certificate(selector == 0 ? kSignLabel : kEncLabel,
                                  selector == 0 ? Msg::NoSignCert : Msg::NoEncCert, obj, der, id))
      return e;
    return c.giveBase64(der, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    std::string b64, der, f, sub;
    if (!out) return c.fail(Msg::BadInput);
    if (!common::ascii(cert, b64) || !common::base64Decode(b64, der) || !common::certFromDer(der))
      return c.fail(Msg::BadCert);
    if (!platform::wideToAnsi(common::wide(field), f) || !platform::wideToAnsi(common::wide(subField), sub))
      return c.fail(Msg::BadInput);
    return c.giveBase64(common::certificateField(der, f, sub), out);
  });
}

}  // extern "C"
