// Envelopes: ZRBSign_P7Encrypt for a recipient certificate (PKCS#7, or
// GM/T 0010 for an SM2 recipient) and ZRBSign_P7Decrypt with the token's
// encryption key (a GM/T 0010 envelope when that key is an SM2 key).
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/token/common/internal/envelope.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/session.h"

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *out) {
  // Passes false where ZRBSign_P7Decrypt passes true: the envelope is made from the recipient's
  // certificate alone, without the session's wrapping key.
  return onToken(false, [&](Call &c, TokenRecord &) -> int32_t {
    std::string b64, bytes, certB64, der;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    if (!ascii(recipientCert, certB64) || !base64Decode(certB64, der)) return c.fail(Msg::BadCert);
    std::string env;
    if (std::optional<Msg> m = makeEnvelope(bytes, der, env)) return c.fail(*m);
    return c.giveBase64(env, out);
  });
}

// Checks the input, then that the record has both an encryption key and its certificate, before
// any key is opened. The type of the opened key, not the envelope's content, then decides which
// format is expected.
int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(BSTR envelope, BSTR *out) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    std::string b64, env;
    if (!out || !ascii(envelope, b64) || !base64Decode(b64, env) || env.empty()) return c.fail(Msg::BadInput);
    if (r.encKey.empty()) return c.fail(Msg::NoEncKey);
    if (r.encCert.empty()) return c.fail(Msg::NoEncCert);
    PKey key = unwrapPrivateKey(c.session()->kek, r.number, r.encKey);
    // A null key means that the wrapping key, token number or sealed bytes do not fit together.
    if (!key) return c.fail(Msg::KeyLocked);
    Cert cert = certFromDer(r.encCert);
    if (crypto::isSm2(key.get())) {
      Secret plain;
      if (std::optional<Msg> m = openGmEnvelope(env, cert.get(), key.get(), plain)) return c.fail(*m);
      return c.giveBase64(plain.str(), out);
    }
    // d2i_PKCS7 advances the pointer it is given, so it gets a separate one.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(env.data());
    P7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(env.size())));
    // Other PKCS#7 types, such as signed data, parse as well and must be turned away before
    // decryption.
    if (!p7 || !PKCS7_type_is_enveloped(p7.get())) return c.fail(Msg::BadInput);
    Bio mem(BIO_new(BIO_s_mem()));
    // PKCS7_BINARY has no effect on the bytes: they are written without text or MIME handling.
    if (!mem || PKCS7_decrypt(p7.get(), key.get(), cert.get(), mem.get(), PKCS7_BINARY) != 1)
      return c.fail(Msg::DecryptFailed);
    char *data = nullptr;
    long n = BIO_get_mem_data(mem.get(), &data);
    // The BIO still owns data, so the text is copied into a Secret; a length of zero gives an
    // empty text.
    Secret plain(std::string(data, n > 0 ? static_cast<size_t>(n) : 0));
    return c.giveBase64(plain.str(), out);
  });
}

}  // extern "C"
