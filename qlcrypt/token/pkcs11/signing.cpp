// Signing with the token's signing key: ZRBSign_Sign (SHA-1) and
// ZRBSign_MD5Sign (MD5), PKCS#1 v1.5, by the token.
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/pkcs11/internal/session.h"

namespace token::pkcs11 {

// The key comes by way of the signing certificate, so keyOf also fills cert, which is not needed
// here. The digest type and the unhashed bytes go to the token objects together, and out is
// written after the signature has succeeded.
int32_t Call::sign(const EVP_MD *md, const std::string &bytes, BSTR *out) {
  CK_OBJECT_HANDLE key;
  std::string cert, sig;
  if (int32_t e = keyOf(kSignLabel, Msg::NoSignKey, key, cert)) return e;
  CK_RV rv = s_->objects().sign(key, md, bytes, sig);
  if (rv != CKR_OK) return failToken(rv);
  return giveBase64(sig, out);
}

}  // namespace token::pkcs11

using namespace token::pkcs11;
namespace common = token::common;

extern "C" {

// The signature covers the decoded bytes, not the base64 text. A null out is refused before the
// key is used.
int32_t ZRBSIGN_CALL ZRBSign_Sign(BSTR data, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, bytes;
    if (!out || !common::ascii(data, b64) || !common::base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    return c.sign(EVP_sha1(), bytes, out);
  });
}

// Takes plain text, not base64: what is signed is its ANSI form, so text with characters outside
// ASCII gives bytes that depend on the code page.
int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(BSTR textIn, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string bytes;
    if (!out || !platform::wideToAnsi(common::wide(textIn), bytes)) return c.fail(Msg::BadInput);
    return c.sign(EVP_md5(), bytes, out);
  });
}

}  // extern "C"
