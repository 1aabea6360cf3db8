// The kit's hooks for keys held on a device, driven with software keys
// behind them: what a device signs (a DigestInfo, SM3 of Z and the message)
// gives the signature a software key makes, requests are signed through a
// signer, and envelopes open through the decrypter of the key they are for.
#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/token/common/internal/envelope.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/common/internal/request.h"
#include "qlcrypt/token/common/internal/signer.h"

namespace {

using namespace token::common;

const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// A request key in software, as a device's would be.
class SoftRequestKey : public RequestKey {
 public:
  explicit SoftRequestKey(PKey key) : signer_(std::move(key)) {}
  KeyAlg alg() const override { return signer_.alg(); }
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override {
    return signer_.sign(md, data, sig);
  }
  EVP_PKEY *publicKey() const override { return signer_.key(); }
  Outcome keep() override { return std::nullopt; }

 private:
  KeySigner signer_;
};

KeyDecrypter decrypterOf(EVP_PKEY *key) {
  return [key](const std::string &wrapped, Secret &contentKey) {
    return crypto::pkeyDecrypt(key, u(wrapped), wrapped.size(), contentKey.str());
  };
}

// An encryption certificate for key, issued under its own name.
std::string certFor(EVP_PKEY *key, const char *cn) {
  Subject s;
  s.CN = cn;
  Name name = subjectName(s);
  Cert issuer(X509_new());
  X509_set_subject_name(issuer.get(), name.get());
  Cert cert = issueCertificate(key, issuer.get(), key, name.get(), 1, true);
  return cert ? certToDer(cert.get()) : std::string();
}

TEST(KitHooks, DigestsMadeOnTheHostSignAsTheKeyDoes) {
  const std::string data = "payment order 0001";
  PKey rsa = generateRsaKey(1024);
  for (const EVP_MD *md : {EVP_sha1(), EVP_md5(), EVP_sha256()}) {
    std::string info, raw, whole;
    ASSERT_TRUE(digestInfo(md, data, info));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, rsa.get(), nullptr));
    size_t n = 0;
    ASSERT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING));
    ASSERT_EQ(1, EVP_PKEY_sign(ctx.get(), nullptr, &n, u(info), info.size()));
    raw.resize(n);
    ASSERT_EQ(1, EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(&raw[0]), &n, u(info), info.size()));
    raw.resize(n);
    ASSERT_TRUE(signWithKey(rsa.get(), md, data, whole));
    EXPECT_EQ(whole, raw) << EVP_MD_get0_name(md);  // PKCS#1 v1.5 is deterministic
  }
  PKey sm2 = generateKey(KeyAlg::Sm2, 0);
  std::string e, sig;
  ASSERT_TRUE(sm2MessageDigest(sm2.get(), data, e));
  ASSERT_TRUE(signWithKey(sm2.get(), nullptr, data, sig));
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, sm2.get(), nullptr));
  ASSERT_EQ(1, EVP_PKEY_verify_init(ctx.get()));
  EXPECT_EQ(1, EVP_PKEY_verify(ctx.get(), u(sig), sig.size(), u(e), e.size()));
}

TEST(KitHooks, RequestsAreSignedThroughTheSigner) {
  for (KeyAlg alg : {KeyAlg::Rsa, KeyAlg::Sm2}) {
    SoftRequestKey key(generateKey(alg, 1024));
    Subject s;
    s.C = "CN";
    s.CN = "Request";
    Name name = subjectName(s);
    std::string der;
    ASSERT_FALSE(makeRequest(name.get(), key, der));
    const unsigned char *p = u(der);
    Req req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(req);
    EXPECT_EQ(alg == KeyAlg::Sm2 ? NID_SM2_with_SM3 : NID_sha256WithRSAEncryption, X509_REQ_get_signature_nid(req.get()));
    EXPECT_TRUE(requestSignatureValid(req.get()));
  }
}

TEST(KitHooks, EnvelopesOpenThroughTheKeyTheyAreFor) {
  for (KeyAlg alg : {KeyAlg::Rsa, KeyAlg::Sm2}) {
    PKey mine = generateKey(alg, 1024), other = generateKey(alg, 1024);
    const std::string myCert = certFor(mine.get(), "mine"), otherCert = certFor(other.get(), "other");
    ASSERT_FALSE(myCert.empty());
    std::string envelope;
    ASSERT_FALSE(makeEnvelope("secret data", myCert, envelope));
    Secret plain;
    // The first key is not the recipient; the second opens it.
    std::vector<EnvelopeKey> keys = {{otherCert, decrypterOf(other.get())}, {myCert, decrypterOf(mine.get())}};
    EXPECT_FALSE(openEnvelope(envelope, keys, plain));
    EXPECT_EQ("secret data", plain.str());
    // Alone, the other key says why it does not open it.
    EXPECT_EQ(Msg::DecryptFailed, openEnvelope(envelope, {keys[0]}, plain));
    // A decrypter that fails fails the opening.
    EnvelopeKey refusing{myCert, [](const std::string &, Secret &) { return false; }};
    EXPECT_EQ(Msg::DecryptFailed, openEnvelope(envelope, {refusing}, plain));
    EXPECT_EQ(Msg::BadInput, openEnvelope("not an envelope", {keys[1]}, plain));
  }
}

}  // namespace
