// Test fixture of the token tests: a token folder in a temporary directory,
// a test CA made with OpenSSL, tokens created and enrolled through the
// provisioning API of the software token, and the entry points bound by
// ordinal from the loaded library.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/exports/zrbsign.h"
#include "testsupport/flat_functions.h"
#include "testsupport/test_support.h"
#include "qlcrypt/token/internal/process_state.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "qlcrypt/token/softtoken/testing/seams.h"

namespace testing_support {

using testing_support::flat;

using crypto::Cert;
using crypto::PKey;

inline std::string derOfKey(EVP_PKEY *k) { return crypto::derOf(k, i2d_PrivateKey); }

inline std::string derOfCert(X509 *c) { return crypto::derOf(c, i2d_X509); }

inline Cert certOf(const std::string &der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

inline PKey keyOf(const std::string &der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  return PKey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

inline PKey newRsaKey(int bits) { return PKey(EVP_RSA_gen(static_cast<unsigned>(bits))); }

// A PKCS#10 request (DER) for key, with a common name when cn is given.
inline std::string requestFor(EVP_PKEY *key, const char *cn = nullptr) {
  crypto::Req req(X509_REQ_new());
  if (cn)
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
  X509_REQ_set_pubkey(req.get(), key);
  X509_REQ_sign(req.get(), key, EVP_sha256());
  return crypto::derOf(req.get(), i2d_X509_REQ);
}

// A self-signed CA certificate for a fresh 2048-bit key.
struct TestCa {
  std::string keyDer;
  std::string certDer;
};

// A CA certificate for key, named C=CN, CN=cn, not yet signed.
inline Cert unsignedCaCert(EVP_PKEY *key, const char *cn) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("CN"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(cert.get(), ext, -1);
  X509_EXTENSION_free(ext);
  return cert;
}

inline const TestCa &makeCa() {
  static const TestCa cached = [] {
    PKey key = newRsaKey(2048);
    Cert cert = unsignedCaCert(key.get(), "Test Root CA");
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return TestCa{derOfKey(key.get()), derOfCert(cert.get())};
  }();
  return cached;
}

// PKCS#1 v1.5 verification with the certificate's key.
inline bool verifies(const std::string &certDer, const EVP_MD *md, const std::string &data, const std::string &sig) {
  Cert cert = certOf(certDer);
  if (!cert) return false;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, X509_get0_pubkey(cert.get())) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

inline std::string bytesOf(const unsigned char *p, int n) {
  return n > 0 ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
}

inline const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

const char kPin[] = "246810";
const char kFactoryPin[] = "407153";

inline PKey newSm2Key() {
  crypto::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *k = nullptr;
  EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_generate(ctx.get(), &k) == 1);
  return PKey(k);
}

// An SM2-with-SM3 signing (or verifying) context with the default identity.
inline crypto::MdCtx sm2Context(EVP_PKEY *key, bool sign) {
  crypto::MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  int ok = sign ? EVP_DigestSignInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, key, nullptr)
                : EVP_DigestVerifyInit_ex(md.get(), &pctx, "SM3", nullptr, nullptr, key, nullptr);
  EXPECT_EQ(1, ok);
  EXPECT_EQ(1, EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16));
  return md;
}

// A PKCS#10 request for an SM2 key, signed with SM2-with-SM3.
inline std::string sm2RequestFor(EVP_PKEY *key, const char *cn) {
  crypto::Req req(X509_REQ_new());
  X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req.get()), "CN", MBSTRING_ASC, u(std::string(cn)), -1, -1, 0);
  X509_REQ_set_pubkey(req.get(), key);
  crypto::MdCtx md = sm2Context(key, true);
  EXPECT_GT(X509_REQ_sign_ctx(req.get(), md.get()), 0);
  return crypto::derOf(req.get(), i2d_X509_REQ);
}


// The answer of one signature with pin (1: signed); the token's message in *error.
inline int signOnce(const char *pin, std::string *error = nullptr) {
  unsigned char *out = nullptr;
  int len = 0;
  char err[256] = "";
  int r = flat().sign(pin, u(std::string("probe")), 5, &out, &len, err);
  flat().freeBuffer(out);
  if (error) *error = err;
  return r;
}

// An envelope (TokenEnvelopeEncrypt) of data for the certificate, or for the
// token's own encryption certificate when cert is null; empty when none is made.
inline std::string envelopeFor(const std::string &data, const std::string *cert = nullptr) {
  unsigned char *env = nullptr;
  int len = -1;
  flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), cert ? u(*cert) : nullptr,
                         cert ? static_cast<int>(cert->size()) : 0, &env, &len);
  std::string out = env ? bytesOf(env, len) : std::string();
  flat().freeBuffer(env);
  return out;
}

// The token's answer to an envelope (TokenEnvelopeDecrypt with pin);
// "<nothing>" when it gives none.
inline std::string opened(const std::string &envelope, const char *pin = kPin) {
  unsigned char *plain = nullptr;
  int len = -1;
  flat().envelopeDecrypt(pin, u(envelope), static_cast<int>(envelope.size()), &plain, &len);
  std::string out = plain ? bytesOf(plain, len) : std::string("<nothing>");
  flat().freeBuffer(plain);
  return out;
}

// A fresh token folder per test, with fast key sizes and PIN derivation, and
// the software token's testing build as the token library.
class TokenTest : public ::testing::Test {
 protected:
  TokenTest()
      : library_("TOKEN_LIBRARY", std::string(TESSEL_LIBRARY_FILE)),
        tokenDir_("TOKEN_DIR", dir_.path()),
        iterations_("TOKEN_PIN_ITERATIONS", "1000"),
        bits_("TOKEN_KEY_BITS", "1024"),
        limit_("TOKEN_PIN_LIMIT", std::nullopt),
        factory_("FACTORY_PIN", std::nullopt),
        codePage_("CODEPAGE", std::nullopt) {}
  ~TokenTest() override {
    // Every entry point closed the sessions it opened, on every path.
    EXPECT_EQ(0u, tessel::openSessions());
    // The language is process-wide on both sides of the token library.
    char chn[100] = "chn";
    ZRBSign_SetLang(chn);
    token::setLanguage("chn");
  }

  // A token in factory state.
  std::string createToken(const std::string &number = "1000200030004000") {
    std::string created, error;
    EXPECT_TRUE(tessel::provisionCreate(number, "", &created, &error)) << error;
    return created;
  }

  // A token with kPin, a signing and an encryption key and certificate.
  static tessel::Subject defaultSubject() {
    tessel::Subject subject;
    subject.C = "CN";
    subject.O = "Test Bank";
    subject.OU = "Corporate";
    subject.CN = "Test Customer 01";
    return subject;
  }

  std::string enrolledToken(const std::string &number = "1000200030004000",
                            const tessel::Subject &subject = defaultSubject()) {
    std::string n = createToken(number);
    char error[256] = "";
    EXPECT_EQ(1, flat().setFirstPin(kPin, error)) << error;
    std::string err;
    EXPECT_TRUE(tessel::provisionEnrol(n, kPin, ca().keyDer, ca().certDer, subject, 365, &err)) << err;
    return n;
  }

  const TestCa &ca() { return makeCa(); }

  std::string signCert() {
    unsigned char buf[4096];
    int len = -1;
    flat().signCert(buf, &len);
    return bytesOf(buf, len);
  }

  std::string tokenFile(const std::string &number, const std::string &name) {
    return dir_.path() + "/" + number + "/" + name;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedSetting library_, tokenDir_, iterations_, bits_, limit_, factory_, codePage_;
};

}  // namespace testing_support
