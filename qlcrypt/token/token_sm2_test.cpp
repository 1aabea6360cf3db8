// The software token with SM2 keys (TOKEN_KEY_ALG=sm2), through the entry
// points bound by ordinal, against a real token store: SM2 signatures over
// SM3, requests signed with SM2-with-SM3, certificates of an SM2 and an RSA
// CA, GM/T 0010 envelopes; and the token library over PKCS#11 refusing SM2.
#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/platform/bstr.h"
#include "testsupport/any_token_fixture.h"

using namespace testing_support;

namespace {

const char kId[] = "1234567812345678";


bool sm2Verifies(EVP_PKEY *pub, const std::string &data, const std::string &sig) {
  crypto::MdCtx md = sm2Context(pub, false);
  return EVP_DigestVerify(md.get(), u(sig), sig.size(), u(data), data.size()) == 1;
}

bool sm2CertVerifies(const std::string &certDer, const std::string &data, const std::string &sig) {
  Cert c = certOf(certDer);
  return c && sm2Verifies(X509_get0_pubkey(c.get()), data, sig);
}

// A self-signed SM2 CA, signed with SM2-with-SM3.
const TestCa &sm2Ca() {
  static const TestCa cached = [] {
    PKey key = newSm2Key();
    Cert cert = unsignedCaCert(key.get(), "Test SM2 Root CA");
    crypto::MdCtx md = sm2Context(key.get(), true);
    EXPECT_GT(X509_sign_ctx(cert.get(), md.get()), 0);
    unsigned char *der = nullptr;
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key.get());
    int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    std::string keyDer(reinterpret_cast<char *>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return TestCa{keyDer, derOfCert(cert.get())};
  }();
  return cached;
}

// The certificate's signature holds under the CA certificate's key (with the
// identity when it is an SM2 signature).
bool issuedBy(const std::string &certDer, const std::string &caDer) {
  Cert c = certOf(certDer), ca = certOf(caDer);
  if (!c || !ca) return false;
  if (X509_get_signature_nid(c.get()) == NID_SM2_with_SM3) {
    ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, u(std::string(kId)), 16);
    X509_set0_distinguishing_id(c.get(), id);
  }
  return X509_verify(c.get(), X509_get0_pubkey(ca.get())) == 1;
}

[[maybe_unused]] std::string sec1Of(EVP_PKEY *key) {  // (the PKCS#11 cases only)
  unsigned char *der = nullptr;
  int n = i2d_PrivateKey(key, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char *>(der), static_cast<size_t>(n)) : std::string();
  OPENSSL_free(der);
  return out;
}

std::string pointOf(EVP_PKEY *key) {
  unsigned char buf[80];
  size_t len = 0;
  EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", buf, sizeof buf, &len));
  return std::string(reinterpret_cast<char *>(buf), len);
}


struct Signed {
  int result;
  std::string sig;
  std::string error;
};

Signed signWith(TokenSign_fn fn, const std::string &data) {
  unsigned char *out = nullptr;
  int len = -1;
  char error[256] = "";
  Signed s;
  s.result = fn(kPin, u(data), static_cast<int>(data.size()), &out, &len, error);
  s.error = error;
  if (out) s.sig = bytesOf(out, len);
  flat().freeBuffer(out);
  return s;
}

std::string renewRequest(std::string *error = nullptr) {
  unsigned char *req = nullptr;
  int len = -1;
  char err[256] = "";
  int r = flat().renewRequest(kPin, &req, &len, err);
  if (error) *error = err;
  std::string out = r == 1 ? bytesOf(req, len) : std::string();
  flat().freeBuffer(req);
  return out;
}

int install(const std::string &sign, const std::string &enc, const std::string &key, char *error) {
  return flat().installCerts(kPin, u(sign), static_cast<int>(sign.size()), u(enc), static_cast<int>(enc.size()),
                             u(key), static_cast<int>(key.size()), error);
}

// The DER encoding of a dotted object identifier.
std::string oidDer(const char *dotted) {
  ASN1_OBJECT *o = OBJ_txt2obj(dotted, 1);
  unsigned char *der = nullptr;
  int n = i2d_ASN1_OBJECT(o, &der);
  std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  ASN1_OBJECT_free(o);
  return out;
}

// The elements of a SEQUENCE or SET (DER), read generically.
std::vector<std::string> elements(const std::string &der) {
  std::vector<std::string> out;
  const unsigned char *p = u(der), *end = p + der.size();
  long len = 0;
  int tag = 0, cls = 0;
  if (!(ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size())) & V_ASN1_CONSTRUCTED)) return out;
  end = p + len;
  while (p < end) {
    const unsigned char *start = p;
    long l = 0;
    if (ASN1_get_object(&p, &l, &tag, &cls, end - p) & 0x80) break;
    p += l;
    out.emplace_back(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
  }
  return out;
}

// The contents of a primitive element.
std::string contents(const std::string &der) {
  const unsigned char *p = u(der);
  long len = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size()));
  return std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(len));
}

// Opens a GM/T 0010 envelope with the recipient's SM2 key, by a reading of
// its own: ContentInfo { type, [0] { EnvelopedData { version, SET { RecipientInfo
// { version, issuerAndSerial, keyAlg, encryptedKey } }, EncryptedContentInfo {
// type, { SM4-CBC, IV }, [0] content } } } }.
std::string openByHand(const std::string &envelope, EVP_PKEY *key) {
  std::vector<std::string> ci = elements(envelope);
  if (ci.size() != 2 || ci[0] != oidDer("1.2.156.10197.6.1.4.2.3")) return "<not a GM/T 0010 envelope>";
  std::vector<std::string> explicit0 = elements(ci[1]);
  if (explicit0.size() != 1) return "<no content>";
  std::vector<std::string> env = elements(explicit0[0]);
  if (env.size() != 3 || env[0] != std::string("\x02\x01\x00", 3)) return "<no EnvelopedData of version 0>";
  std::vector<std::string> recipients = elements(env[1]);
  if (recipients.size() != 1) return "<not one recipient>";
  std::vector<std::string> ri = elements(recipients[0]);
  if (ri.size() != 4 || ri[0] != std::string("\x02\x01\x00", 3)) return "<bad RecipientInfo>";
  std::vector<std::string> keyAlg = elements(ri[2]);
  if (keyAlg.empty() || keyAlg[0] != oidDer("1.2.156.10197.1.301.3")) return "<not SM2 key transport>";
  std::string wrapped = contents(ri[3]), contentKey(64, '\0');
  crypto::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  size_t n = contentKey.size();
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(&contentKey[0]), &n, u(wrapped),
                       wrapped.size()) != 1 ||
      n != 16)
    return "<content key does not open>";
  std::vector<std::string> eci = elements(env[2]);
  if (eci.size() != 3 || eci[0] != oidDer("1.2.156.10197.6.1.4.2.1")) return "<bad EncryptedContentInfo>";
  std::vector<std::string> alg = elements(eci[1]);
  if (alg.size() != 2 || alg[0] != oidDer("1.2.156.10197.1.104.2")) return "<not SM4-CBC>";
  std::string iv = contents(alg[1]), sealed = contents(eci[2]);
  if (iv.size() != 16 || static_cast<unsigned char>(eci[2][0]) != 0x80) return "<bad IV or content tag>";
  crypto::CipherCtx c(EVP_CIPHER_CTX_new());
  std::string plain(sealed.size() + 16, '\0');
  int a = 0, b = 0;
  if (EVP_DecryptInit_ex2(c.get(), EVP_sm4_cbc(), u(contentKey), u(iv), nullptr) != 1 ||
      EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char *>(&plain[0]), &a, u(sealed),
                        static_cast<int>(sealed.size())) != 1 ||
      EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char *>(&plain[a]), &b) != 1)
    return "<content does not open>";
  plain.resize(static_cast<size_t>(a + b));
  return plain;
}

// A software token with SM2 keys.
class Sm2TokenTest : public TokenTest {
 protected:
  Sm2TokenTest() : alg_("TOKEN_KEY_ALG", "sm2") {}

  std::string enrolledSm2(const TestCa &ca) {
    std::string n = createToken();
    char error[256] = "";
    EXPECT_EQ(1, flat().setFirstPin(kPin, error)) << error;
    std::string err;
    EXPECT_TRUE(tessel::provisionEnrol(n, kPin, ca.keyDer, ca.certDer, defaultSubject(), 365, &err)) << err;
    return n;
  }

  // Runs fn in a session of the token library with the token selected with
  // kPin; false when the selection fails.
  template <typename F>
  static bool inSession(F fn) {
    int32_t h = 0;
    ZRBSign_Init(&h);
    platform::BStr pin(std::u16string(kPin, kPin + std::strlen(kPin))), empty(u"");
    bool selected = ZRBSign_SelectToken(pin.get(), empty.get(), empty.get()) == 0;
    if (selected) fn();
    ZRBSign_Close(h);
    return selected;
  }

  // The encryption certificate the token holds.
  static std::string encCert() {
    std::string der;
    inSession([&] {
      platform::BStr out;
      if (ZRBSign_GetCurrentCert(out.out(), 1) == 0) {
        std::u16string b64 = out.str();
        der = Base64::Decode(std::string(b64.begin(), b64.end()));
      }
    });
    return der;
  }

  testing_support::ScopedSetting alg_;
};

}  // namespace

TEST_F(Sm2TokenTest, SignsWithSm2OverSm3AndTheDefaultIdentity) {
  enrolledSm2(sm2Ca());
  const std::string cert = signCert();
  ASSERT_FALSE(cert.empty());
  EXPECT_TRUE(issuedBy(cert, sm2Ca().certDer));
  Cert c = certOf(cert);
  EXPECT_EQ(NID_SM2_with_SM3, X509_get_signature_nid(c.get()));

  const std::string data("payment order\0with a zero byte", 30);
  Signed s = signWith(flat().sign, data);
  ASSERT_EQ(1, s.result) << s.error;
  // The DER of (r, s).
  const unsigned char *p = u(s.sig);
  ECDSA_SIG *rs = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(s.sig.size()));
  EXPECT_NE(nullptr, rs);
  EXPECT_EQ(u(s.sig) + s.sig.size(), p);
  ECDSA_SIG_free(rs);
  EXPECT_LE(s.sig.size(), 72u);
  EXPECT_TRUE(sm2CertVerifies(cert, data, s.sig));
  EXPECT_FALSE(sm2CertVerifies(cert, data.substr(1), s.sig));
  EXPECT_EQ(1, signWith(flat().sign, "").result);  // empty data is data

  // MyPublicKey gives the point, which software verification (ordinal 39) takes.
  unsigned char buf[512];
  int len = -1, certLen = static_cast<int>(cert.size());
  flat().myPublicKey(buf, &len, u(cert), &certLen);
  const std::string point = bytesOf(buf, len);
  EXPECT_EQ(pointOf(X509_get0_pubkey(c.get())), point);
  ASSERT_EQ(65u, point.size());
  char msg[256] = "";
  EXPECT_EQ(1, flat().verify(u(point), 65, u(data), static_cast<int>(data.size()), u(s.sig),
                             static_cast<int>(s.sig.size()), msg))
      << msg;
  EXPECT_EQ(0, flat().verify(u(point), 65, u(data), 5, u(s.sig), static_cast<int>(s.sig.size()), msg));

  // The SM2 signature under an RSA key, and an RSA signature under the SM2 key.
  PKey rsa = newRsaKey(1024);
  unsigned char *der = nullptr;
  int n = i2d_PublicKey(rsa.get(), &der);
  const std::string rsaPub(reinterpret_cast<char *>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  EXPECT_EQ(0, flat().verify(u(rsaPub), n, u(data), static_cast<int>(data.size()), u(s.sig),
                             static_cast<int>(s.sig.size()), msg));
  std::string rsaSig(128, '\0');
  size_t sigLen = rsaSig.size();
  crypto::MdCtx md(EVP_MD_CTX_new());
  ASSERT_EQ(1, EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, rsa.get()));
  ASSERT_EQ(1, EVP_DigestSign(md.get(), reinterpret_cast<unsigned char *>(&rsaSig[0]), &sigLen, u(data), data.size()));
  EXPECT_EQ(0, flat().verify(u(point), 65, u(data), static_cast<int>(data.size()), u(rsaSig),
                             static_cast<int>(rsaSig.size()), msg));
  EXPECT_EQ(0, std::strncmp(msg, "QLCR036 ", 8)) << msg;  // 128 bytes is no SM2 signature
}

TEST_F(Sm2TokenTest, Md5SignRefusesInTheTokensLanguages) {
  enrolledSm2(sm2Ca());
  struct Case {
    const char *lang;
    std::u16string text;
  } cases[] = {{"chn", u"SM2签名密钥不能用于MD5签名"},
               {"eng", u"an SM2 signing key does not sign with MD5"},
               {"fan", u"SM2簽名密鑰不能用於MD5簽名"}};
  for (const Case &c : cases) {
    ASSERT_EQ(1, flat().setLanguage(c.lang));
    Signed s = signWith(flat().md5Sign, "text");
    EXPECT_EQ(0, s.result) << c.lang;
    EXPECT_TRUE(s.sig.empty()) << c.lang;
    EXPECT_EQ(gbk(c.text), s.error) << c.lang;
  }
  EXPECT_EQ(1, signWith(flat().sign, "still signs").result);
}

// Renewal: a request signed with SM2-with-SM3, certificates from it by an
// SM2 CA and by an RSA CA, installed with an SM2 encryption pair.
TEST_F(Sm2TokenTest, RenewsAndInstallsWithAnSm2AndAnRsaCa) {
  enrolledSm2(sm2Ca());
  // Envelopes for each encryption pair the token had: all still open.
  std::vector<std::pair<std::string, std::string>> made{{envelopeFor("enrolment", nullptr), "enrolment"}};
  for (const TestCa *ca : {&sm2Ca(), &makeCa()}) {
    SCOPED_TRACE(ca == &makeCa() ? "RSA CA" : "SM2 CA");
    std::string error;
    const std::string request = renewRequest(&error);
    ASSERT_FALSE(request.empty()) << error;
    const unsigned char *p = u(request);
    crypto::Req r(d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size())));
    ASSERT_TRUE(r);
    EXPECT_EQ(NID_SM2_with_SM3, X509_REQ_get_signature_nid(r.get()));
    ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, u(std::string(kId)), 16);
    X509_REQ_set0_distinguishing_id(r.get(), id);
    EXPECT_EQ(1, X509_REQ_verify(r.get(), X509_REQ_get0_pubkey(r.get())));

    std::string newSign, newEnc, encKey, err;
    ASSERT_TRUE(tessel::provisionIssue(ca->keyDer, ca->certDer, request, 365, false, &newSign, &err)) << err;
    ASSERT_TRUE(tessel::provisionIssueKeyPair(ca->keyDer, ca->certDer, request, 365, &encKey, &newEnc, &err)) << err;
    EXPECT_TRUE(issuedBy(newSign, ca->certDer));
    EXPECT_TRUE(issuedBy(newEnc, ca->certDer));
    PKey k = keyOf(encKey);
    ASSERT_TRUE(k);
    EXPECT_TRUE(EVP_PKEY_is_a(k.get(), "SM2") || EVP_PKEY_is_a(k.get(), "EC"));

    // A certificate of another SM2 key is refused; nothing changes.
    PKey other = newSm2Key();
    std::string strange;
    ASSERT_TRUE(tessel::provisionIssue(ca->keyDer, ca->certDer, sm2RequestFor(other.get(), "Other"), 30, false,
                                       &strange, &err))
        << err;
    const std::string oldCert = signCert();
    char text[256] = "";
    EXPECT_EQ(0, install(strange, newEnc, encKey, text));
    EXPECT_EQ(std::string("QLCR023 \xd0\xb4\xc8\xeb\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:") +
                  gbk(u"证书与令牌中的密钥不匹配"),
              text);
    EXPECT_EQ(oldCert, signCert());
    ASSERT_EQ(1, install(newSign, newEnc, encKey, text)) << text;
    EXPECT_EQ(newSign, signCert());

    Signed s = signWith(flat().sign, "after renewal");
    ASSERT_EQ(1, s.result) << s.error;
    EXPECT_TRUE(sm2CertVerifies(newSign, "after renewal", s.sig));
    const std::string env = envelopeFor("to the new pair", nullptr);
    EXPECT_EQ("to the new pair", openByHand(env, k.get()));
    EXPECT_EQ("to the new pair", opened(env));
    made.emplace_back(env, "to the new pair");
  }
  for (const auto &m : made) EXPECT_EQ(m.second, opened(m.first));
}

// An RSA token renewed while TOKEN_KEY_ALG is sm2 signs with SM2 once its
// new certificate is installed; its record says so from then on.
TEST_F(Sm2TokenTest, AnRsaTokenRenewsToSm2) {
  {
    testing_support::ScopedSetting rsa("TOKEN_KEY_ALG", std::nullopt);
    enrolledToken();
    EXPECT_EQ(1, signWith(flat().md5Sign, "md5 while RSA").result);
  }
  std::string request = renewRequest(), newSign, err;
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, request, 365, false, &newSign, &err)) << err;
  // Still the RSA key until the certificate comes.
  Signed before = signWith(flat().sign, "x");
  EXPECT_TRUE(verifies(signCert(), EVP_sha1(), "x", before.sig));
  int32_t r = -1;
  const std::string b64 = Base64::Encode(newSign);
  platform::BStr cert(std::u16string(b64.begin(), b64.end()));
  ASSERT_TRUE(inSession([&] { r = ZRBSign_AcceptCert(cert.get()); }));
  ASSERT_EQ(0, r);
  Signed s = signWith(flat().sign, "now SM2");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(sm2CertVerifies(newSign, "now SM2", s.sig));
  EXPECT_EQ(0, signWith(flat().md5Sign, "md5").result);
  std::string record;
  {
    std::ifstream f(tokenFile("1000200030004000", "token.dat"), std::ios::binary);
    record.assign(std::istreambuf_iterator<char>(f), {});
  }  // closed, so that the record can be replaced on Windows too
  EXPECT_NE(std::string::npos, record.find("\nkeyAlg=sm2\n"));
  // The RSA encryption pair stays, and its envelopes stay PKCS#7.
  const std::string env = envelopeFor("rsa envelope", nullptr);
  const unsigned char *p = u(env);
  crypto::P7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(env.size())));
  ASSERT_TRUE(p7);
  EXPECT_TRUE(PKCS7_type_is_enveloped(p7.get()));
  EXPECT_EQ("rsa envelope", opened(env));

  // An SM2 encryption pair replaces it: its envelopes are GM/T 0010, and the
  // PKCS#7 one made for the RSA pair still opens.
  std::string encKey, newEnc;
  ASSERT_TRUE(tessel::provisionIssueKeyPair(ca().keyDer, ca().certDer, request, 365, &encKey, &newEnc, &err)) << err;
  char text[256] = "";
  ASSERT_EQ(1, install(newSign, newEnc, encKey, text)) << text;
  const std::string gm = envelopeFor("gm envelope", nullptr);
  EXPECT_NE(std::string::npos, gm.find(oidDer("1.2.156.10197.6.1.4.2.3")));
  EXPECT_EQ("gm envelope", opened(gm));
  EXPECT_EQ("rsa envelope", opened(env));
}

TEST_F(Sm2TokenTest, EnvelopesAreGmt0010ForSm2Recipients) {
  enrolledSm2(sm2Ca());
  const std::string data(3000, 'z');
  // For the token's own encryption certificate.
  const std::string own = envelopeFor(data, nullptr);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(data, opened(own));
  const std::string enc = encCert();
  ASSERT_FALSE(enc.empty());
  EXPECT_NE(std::string::npos, own.find(oidDer("1.2.156.10197.6.1.4.2.3")));

  // For a recipient outside the token, opened by hand with its key; the
  // token cannot open it (another recipient).
  PKey outside = newSm2Key();
  std::string cert, err;
  ASSERT_TRUE(tessel::provisionIssue(sm2Ca().keyDer, sm2Ca().certDer, sm2RequestFor(outside.get(), "Recipient"), 30,
                                     true, &cert, &err))
      << err;
  const std::string theirs = envelopeFor("for the recipient", &cert);
  EXPECT_EQ("for the recipient", openByHand(theirs, outside.get()));
  EXPECT_EQ("<nothing>", opened(theirs));

  // An RSA recipient still gets PKCS#7.
  PKey rsa = newRsaKey(1024);
  std::string rsaCert;
  ASSERT_TRUE(
      tessel::provisionIssue(ca().keyDer, ca().certDer, requestFor(rsa.get(), "RSA"), 30, true, &rsaCert, &err));
  const std::string p7der = envelopeFor("rsa", &rsaCert);
  const unsigned char *p = u(p7der);
  crypto::P7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(p7der.size())));
  ASSERT_TRUE(p7);
  EXPECT_TRUE(PKCS7_type_is_enveloped(p7.get()));

  // Damaged envelopes open to nothing.
  const std::string empty = envelopeFor("", nullptr);
  EXPECT_EQ("", opened(empty));
  std::string altered = own;
  altered[altered.size() - 5] ^= 1;  // inside the content
  for (const std::string &bad : {own.substr(0, own.size() - 1), own.substr(0, 40), altered, p7der})
    EXPECT_EQ("<nothing>", opened(bad));
}

// An RSA token cannot open a GM/T 0010 envelope, an SM2 token no PKCS#7 one.
TEST_F(Sm2TokenTest, EnvelopeOfTheOtherAlgorithmDoesNotOpen) {
  enrolledSm2(sm2Ca());
  const std::string gm = envelopeFor("gm", nullptr);
  tessel::provisionRemove("1000200030004000", nullptr);
  {
    testing_support::ScopedSetting rsa("TOKEN_KEY_ALG", "rsa");
    enrolledToken();
  }
  EXPECT_EQ("<nothing>", opened(gm));
  const std::string p7 = envelopeFor("p7", nullptr);
  EXPECT_EQ("p7", opened(p7));
}

TEST_F(Sm2TokenTest, UnusableAlgorithmSettingFailsWithAText) {
  enrolledSm2(sm2Ca());
  for (const char *bad : {"SM2", "ec", ""}) {
    testing_support::ScopedSetting alg("TOKEN_KEY_ALG", bad);
    std::string error;
    EXPECT_TRUE(renewRequest(&error).empty()) << bad;
    EXPECT_EQ(gbk(u"令牌设置无效"), error) << bad;
    std::string err;
    EXPECT_FALSE(tessel::provisionEnrol("1000200030004000", kPin, sm2Ca().keyDer, sm2Ca().certDer, defaultSubject(),
                                        30, &err));
    EXPECT_EQ("TOKEN_KEY_ALG is unusable", err);
  }
  // The key size does not matter to SM2.
  testing_support::ScopedSetting bits("TOKEN_KEY_BITS", "abc");
  EXPECT_FALSE(renewRequest().empty());
}

// OpenSSL's command line accepts the token's signature and request.
TEST_F(Sm2TokenTest, OpensslToolVerifiesSignatureAndRequest) {
  if (testing_support::windowsBuild()) GTEST_SKIP() << "the tool is a program of the Linux build machine";
  enrolledSm2(sm2Ca());
  const std::string data = "signed on the token";
  Signed s = signWith(flat().sign, data);
  ASSERT_EQ(1, s.result);
  Cert c = certOf(signCert());
  {
    FILE *f = std::fopen(dir_.file("pub.pem").c_str(), "w");
    PEM_write_PUBKEY(f, X509_get0_pubkey(c.get()));
    std::fclose(f);
    std::ofstream(dir_.file("data"), std::ios::binary) << data;
    std::ofstream(dir_.file("sig"), std::ios::binary) << s.sig;
    std::ofstream(dir_.file("req.der"), std::ios::binary) << renewRequest();
    std::ofstream(dir_.file("ca.der"), std::ios::binary) << sm2Ca().certDer;
    FILE *g = std::fopen(dir_.file("sign.pem").c_str(), "w");
    PEM_write_X509(g, c.get());
    std::fclose(g);
  }
  const std::string d = "'" + dir_.path() + "/";
  const std::string verify = "openssl pkeyutl -verify -pubin -inkey " + d + "pub.pem' -rawin -digest sm3 "
                             "-pkeyopt distid:1234567812345678 -sigfile " + d + "sig' -in " + d + "data' >/dev/null";
  EXPECT_EQ(0, std::system(verify.c_str())) << verify;
  std::ofstream(dir_.file("data"), std::ios::binary) << data << ".";
  EXPECT_NE(0, std::system((verify + " 2>&1").c_str()));
  const std::string req = "openssl req -verify -noout -in " + d + "req.der' -inform DER "
                          "-vfyopt distid:1234567812345678 2>&1";
  EXPECT_NE(std::string::npos, commandOutput(req).find("verify OK")) << req;
  const std::string chain = "openssl x509 -inform DER -in " + d + "ca.der' -out " + d + "ca.pem' && "
                            "openssl verify -CAfile " + d + "ca.pem' -vfyopt distid:1234567812345678 " + d +
                            "sign.pem' 2>&1";
  EXPECT_NE(std::string::npos, commandOutput(chain).find(": OK")) << chain;
}

// The token library over PKCS#11 has no standard SM2 mechanism: it refuses
// SM2 keys and certificates with a text.
#if TOKEN_TESTS_OVER_PKCS11
class Pkcs11Sm2Test : public AnyTokenTest<Pkcs11Token> {};

TEST_F(Pkcs11Sm2Test, RefusesSm2) {
  enrolled();
  const std::string unsupported = gbk(u"令牌不支持SM2密钥和证书");
  PKey key = newSm2Key();
  std::string cert, err;
  ASSERT_TRUE(tessel::provisionIssue(sm2Ca().keyDer, sm2Ca().certDer, sm2RequestFor(key.get(), "SM2"), 30, false,
                                     &cert, &err))
      << err;
  char text[256] = "";
  const std::string sec1 = sec1Of(key.get());
  EXPECT_EQ(0, install(cert, cert, sec1, text));
  EXPECT_EQ(std::string("QLCR023 \xd0\xb4\xc8\xeb\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:") + unsupported,
            text);
  EXPECT_EQ("", envelopeFor("to an SM2 recipient", &cert));
  {
    testing_support::ScopedSetting alg("TOKEN_KEY_ALG", "sm2");
    std::string error;
    EXPECT_TRUE(renewRequest(&error).empty());
    EXPECT_EQ(unsupported, error);
  }
  // An SM2 encryption key is refused as well; the token still works with RSA.
  std::string rsaSign;
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, renewRequest(), 30, false, &rsaSign, &err)) << err;
  EXPECT_EQ(0, install(rsaSign, cert, sec1, text));
  EXPECT_EQ(std::string("QLCR024 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xc3\xdc\xd4\xbf\xca\xb1\xca\xa7\xb0\xdc:") + unsupported,
            text);
  Signed s = signWith(flat().sign, "rsa");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(verifies(rsaSign, EVP_sha1(), "rsa", s.sig));
}

#endif
