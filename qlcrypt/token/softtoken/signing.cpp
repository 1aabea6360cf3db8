// Signing with the token's signing key: ZRBSign_Sign (SHA-1) and
// ZRBSign_MD5Sign (MD5), PKCS#1 v1.5. An SM2 signing key signs in ZRBSign_Sign
// with SM3 and the default user identity (the DER of r, s) and refuses MD5.
#include <openssl/rsa.h>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/session.h"

namespace tessel {
namespace {

bool signWith(EVP_PKEY *key, const EVP_MD *md, const std::string &data, std::string &sig) {
  if (crypto::isSm2(key))
    return crypto::sm2Sign(key, BSM2_DEFAULT_ID, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                           sig);
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  size_t len = 0;
  bool ready = ctx && EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0;
  if (!ready ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(data.data()),
                     data.size()) != 1)
    return false;
  std::string out(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&out[0]), &len,
                     reinterpret_cast<const unsigned char *>(data.data()), data.size()) != 1)
    return false;
  out.resize(len);
  sig.swap(out);
  return true;
}

// Signs with the token's signing key and hands out the Base64 signature.
// md is the RSA digest; an SM2 key signs with SM3.
int32_t signRecord(Call &c, const TokenRecord &r, const EVP_MD *md, const std::string &bytes, BSTR *out) {
  if (r.signKey.empty()) return c.fail(Msg::NoSignKey);
  if (r.keyAlg == KeyAlg::Sm2 && md == EVP_md5()) return c.fail(Msg::Md5WithSm2);
  PKey key = unwrapPrivateKey(c.session()->kek, r.number, r.signKey);
  if (!key) return c.fail(Msg::KeyLocked);
  if (keyAlgOf(key.get()) != r.keyAlg) return c.fail(Msg::CryptoFailed);  // the record contradicts its key
  std::string sig;
  if (!signWith(key.get(), md, bytes, sig)) return c.fail(Msg::CryptoFailed);
  return c.giveBase64(sig, out);
}

}  // namespace
}  // namespace tessel

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Sign(BSTR data, BSTR *out) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    std::string b64, bytes;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    return signRecord(c, r, EVP_sha1(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(BSTR textIn, BSTR *out) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    std::string bytes;
    if (!out || !platform::wideToAnsi(wide(textIn), bytes)) return c.fail(Msg::BadInput);
    return signRecord(c, r, EVP_md5(), bytes, out);
  });
}

}  // extern "C"
