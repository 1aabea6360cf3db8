// The ZRBSign_* functions that read the selected token: its number, type,
// certificates, and the fields of a certificate.
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/call.h"
#include "qlcrypt/token/common/internal/cert_field.h"

using namespace token::common;

namespace {

// The member pointer picks the getter, so number and type share one path: out is checked before
// the backend is asked, a backend failure goes out unchanged, and text that giveAscii cannot hand
// out becomes CryptoFailed.
int32_t giveAsciiOf(Outcome (BackendSession::*read)(std::string &), BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    std::string text;
    if (Outcome o = (c.backend().*read)(text)) return c.fail(*o);
    return giveAscii(text, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

}  // namespace

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(BSTR *out) { return giveAsciiOf(&BackendSession::number, out); }

int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(BSTR *out) { return giveAsciiOf(&BackendSession::type, out); }

int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(BSTR *out, int32_t selector) {
  return onToken(false, [&](Call &c) -> int32_t {
    // The selector has the values of CertRole, 0 for Sign and 1 for Encrypt; a 2 or a -1 is
    // BadInput, not a default.
    if (!out || (selector != 0 && selector != 1)) return c.fail(Msg::BadInput);
    const CertRole role = selector == 0 ? CertRole::Sign : CertRole::Encrypt;
    std::string der;
    if (Outcome o = c.backend().certificate(role, der)) return c.fail(*o);
    // A token without this certificate is a success with empty DER for the backend, so the missing
    // certificate has to be caught here.
    if (der.empty()) return c.fail(role == CertRole::Sign ? Msg::NoSignCert : Msg::NoEncCert);
    return c.giveBase64(der, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    std::string b64, der, f, sub;
    if (!out) return c.fail(Msg::BadInput);
    // The parsed certificate is dropped at once: it only proves that the bytes are a certificate,
    // so that bad ones give BadCert before certificateField gets the DER.
    if (!ascii(cert, b64) || !base64Decode(b64, der) || !certFromDer(der)) return c.fail(Msg::BadCert);
    if (!platform::wideToAnsi(wide(field), f) || !platform::wideToAnsi(wide(subField), sub))
      return c.fail(Msg::BadInput);
    return c.giveBase64(certificateField(der, f, sub), out);
  });
}

}  // extern "C"
