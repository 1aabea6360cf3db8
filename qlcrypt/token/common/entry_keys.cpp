// The ZRBSign_* functions that use the token's keys: signing (ZRBSign_Sign
// with SHA-1, ZRBSign_MD5Sign with MD5; an SM2 key signs with SM3 and the
// default user identity and refuses MD5) and envelopes (ZRBSign_P7Encrypt,
// made here for a recipient certificate; ZRBSign_P7Decrypt, opened here once
// the token decrypted the content key).
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/call.h"
#include "qlcrypt/token/common/internal/envelope.h"

using namespace token::common;

namespace {

// Signs bytes with the token's signing key and hands out the Base64 signature.
int32_t signBytes(Call &c, const EVP_MD *md, const std::string &bytes, BSTR *out) {
  std::string cert, sig;
  if (Outcome o = c.backend().certificate(CertRole::Sign, cert)) return c.fail(*o);
  if (cert.empty()) return c.fail(Msg::NoSignCert);
  std::unique_ptr<Signer> signer;
  if (Outcome o = c.backend().signingKey(signer)) return c.fail(*o);
  if (!signer) return c.fail(Msg::NoSignKey);
  if (signer->alg() == KeyAlg::Sm2 && md == EVP_md5()) return c.fail(Msg::Md5WithSm2);
  if (Outcome o = signer->sign(md, bytes, sig)) return c.fail(*o);
  return c.giveBase64(sig, out);
}

}  // namespace

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Sign(BSTR data, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, bytes;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    return signBytes(c, EVP_sha1(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(BSTR textIn, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string bytes;
    if (!out || !platform::wideToAnsi(wide(textIn), bytes)) return c.fail(Msg::BadInput);
    return signBytes(c, EVP_md5(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *out) {
  return onToken(false, [&](Call &c) -> int32_t {
    std::string b64, bytes, certB64, der, env;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    if (!ascii(recipientCert, certB64) || !base64Decode(certB64, der)) return c.fail(Msg::BadCert);
    if (std::optional<Msg> m = makeEnvelope(bytes, der, env, tokenBackend().sm2())) return c.fail(*m);
    return c.giveBase64(env, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(BSTR envelope, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    std::string b64, env, cert;
    if (!out || !ascii(envelope, b64) || !base64Decode(b64, env) || env.empty()) return c.fail(Msg::BadInput);
    if (Outcome o = c.backend().certificate(CertRole::Encrypt, cert)) return c.fail(*o);
    if (cert.empty()) return c.fail(Msg::NoEncCert);
    std::vector<EnvelopeKey> keys;
    if (Outcome o = c.backend().envelopeKeys(keys)) return c.fail(*o);
    if (keys.empty()) return c.fail(Msg::NoEncKey);
    Secret plain;
    if (std::optional<Msg> m = openEnvelope(env, keys, plain)) return c.fail(*m);
    return c.giveBase64(plain.str(), out);
  });
}

}  // extern "C"
