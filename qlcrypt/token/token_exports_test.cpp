// The token entry points, bound by ordinal from the loaded library and
// driven against a real token in a temporary folder: the suite that every
// token library runs (AnyTokenTest, instantiated per library at the end),
// and the cases of the software token alone.
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/textconv.h"
#include "testsupport/any_token_fixture.h"
#include "testsupport/emulator.h"

using namespace testing_support;

namespace {

// The outcome of one signing call, copied out of the library's buffer so that tests need not free
// anything.
struct Signed {
  int result;
  std::string sig;
  std::string error;
};

// Serves TokenSign and TokenMd5Sign alike, as both have the same parameters. The null in out asks
// the library to allocate the result; if it is still null afterwards, nothing was given and sig
// stays empty.
Signed signWith(TokenSign_fn fn, const char *pin, const std::string &data) {
  unsigned char *out = nullptr;
  int len = -1;
  char error[256] = "";
  Signed s;
  s.result = fn(pin, u(data), static_cast<int>(data.size()), &out, &len, error);
  s.error = error;
  if (out) {
    s.sig = bytesOf(out, len);
    // The byte at index len lies after the counted result: callers may treat the result as a C
    // string, and len does not include the zero.
    EXPECT_EQ(0, out[len]) << "zero byte after the result";
    flat().freeBuffer(out);
  }
  return s;
}

std::string publicKeyOf(const std::string &certDer) {
  std::string c = certDer;
  int certLen = static_cast<int>(c.size());
  unsigned char buf[2048];
  int len = -1;
  flat().myPublicKey(buf, &len, u(c), &certLen);
  return len >= 0 ? bytesOf(buf, len) : std::string("<none>");
}

// A self-signed certificate with the serial number given in hexadecimal.
std::string certWithSerial(const char *hex) {
  // Self-signed: the same key is the certificate's public key and signs it, and the subject is
  // also set as the issuer.
  PKey key = keyOf(makeCa().keyDer);
  Cert cert(X509_new());
  // X.509 counts versions from 0, so 2 stands for version 3.
  X509_set_version(cert.get(), 2);
  // Null makes BN_hex2bn allocate the number, which is then ours to free.
  BIGNUM *bn = nullptr;
  EXPECT_GT(BN_hex2bn(&bn, hex), 0);
  // Writes straight into the certificate's own serial number, to which the getter gives a pointer.
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Serial"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // Valid for an hour from now, in seconds.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return derOfCert(cert.get());
}

std::string field(const std::string &cert, const char *name) {
  unsigned char buf[2048];
  int len = -1;
  flat().certField(u(cert), static_cast<int>(cert.size()), name, "", buf, &len);
  return bytesOf(buf, len);
}


const char kRenewedPin[] = "135790";

// A renewal as the bank makes it: the token's request, the signing
// certificate for it, a new encryption key pair with its certificate, all
// installed with TokenInstallCerts.
void renewToken() {
  // The assertions return from this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well. Each call makes a new encryption key, so each call replaces the pair before
  // it.
  char error[256] = "";
  unsigned char *req = nullptr;
  int reqLen = -1;
  ASSERT_EQ(1, flat().renewRequest(kPin, &req, &reqLen, error)) << error;
  const std::string request = bytesOf(req, reqLen);
  flat().freeBuffer(req);
  std::string sign, enc, err;
  // The flag after the number of days chooses the kind of certificate: false for signing, true for
  // encryption as in the next call.
  ASSERT_TRUE(tessel::provisionIssue(makeCa().keyDer, makeCa().certDer, request, 365, false, &sign, &err)) << err;
  PKey encKey = newRsaKey(1024);
  ASSERT_TRUE(tessel::provisionIssue(makeCa().keyDer, makeCa().certDer, requestFor(encKey.get()), 365, true, &enc,
                                     &err))
      << err;
  const std::string key = derOfKey(encKey.get());
  ASSERT_EQ(1, flat().installCerts(kPin, u(sign), static_cast<int>(sign.size()), u(enc), static_cast<int>(enc.size()),
                                   u(key), static_cast<int>(key.size()), error))
      << error;
}

std::string fileText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// The tests written with TYPED_TEST_P are templates over the token library. Each has to be named
// in the registration after the last of them, and they run once for each type instantiated there.
TYPED_TEST_SUITE_P(AnyTokenTest);

TEST_F(TokenTest, FreeBufferIgnoresNull) { flat().freeBuffer(nullptr); }

TYPED_TEST_P(AnyTokenTest, WithoutTokenEveryEntryPointFails) {
  // Error texts come out in the ANSI code page, so the expected text is converted to GBK before it
  // is compared.
  const std::string noToken = gbk(u"未找到令牌");
  char error[256];
  EXPECT_EQ(0, flat().find());
  EXPECT_EQ(-1, flat().type());

  Signed s = signWith(flat().sign, kPin, "data");
  EXPECT_EQ(0, s.result);
  EXPECT_EQ(noToken, s.error);
  EXPECT_TRUE(s.sig.empty());
  s = signWith(flat().md5Sign, kPin, "data");
  EXPECT_EQ(0, s.result);
  EXPECT_EQ(noToken, s.error);

  // A text that cannot be mistaken for the expected one, so the comparison shows that the buffer
  // was written.
  std::strcpy(error, "x");
  EXPECT_EQ(-1, flat().state(1, error));
  EXPECT_EQ(noToken, error);
  EXPECT_EQ(0, flat().changePin(kPin, "111111", error));
  EXPECT_EQ(noToken, error);
  EXPECT_EQ(0, flat().setFirstPin("111111", error));
  EXPECT_EQ(noToken, error);
  unsigned char buf[64];
  // An unlikely length: it must still be there after the failed calls, which may not touch the
  // outputs.
  int len = -7;
  EXPECT_EQ(0, flat().number(nullptr, buf, &len, error));
  EXPECT_EQ(noToken, error);
  EXPECT_EQ(-7, len);
  flat().signCert(buf, &len);
  EXPECT_EQ(-7, len);
  unsigned char *out = nullptr;
  EXPECT_EQ(0, flat().renewRequest(kPin, &out, &len, error));
  EXPECT_EQ(noToken, error);
  EXPECT_EQ(nullptr, out);
  // Setting a language needs a selected token and so fails, while reading it does not and still
  // gives the default.
  EXPECT_EQ(0, flat().setLanguage("eng"));
  char lang[8];
  flat().getLanguage(lang);
  EXPECT_STREQ("chn", lang);
}

TYPED_TEST_P(AnyTokenTest, SignsWithTheSigningKeyAndReturnsLengthPlusZero) {
  std::string number = this->enrolled();
  std::string cert = this->signCert();
  ASSERT_FALSE(cert.empty());
  // 13 letters, a zero byte and 16 more make 30 bytes. The signature is verified over all of them,
  // so one that stopped at the zero byte would be noticed.
  const std::string data("payment order\0with a zero byte", 30);

  Signed s = signWith(flat().sign, kPin, data);
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_EQ(128u, s.sig.size());  // 1024-bit test key
  EXPECT_TRUE(verifies(cert, EVP_sha1(), data, s.sig));

  // A caller's own buffer is used as is.
  std::vector<unsigned char> own(200, 0xAA);
  unsigned char *p = own.data();
  int len = 0;
  char error[256] = "";
  ASSERT_EQ(1, flat().sign(kPin, u(data), static_cast<int>(data.size()), &p, &len, error));
  EXPECT_EQ(own.data(), p);
  EXPECT_EQ(128, len);
  EXPECT_EQ(0, own[128]);
  EXPECT_EQ(0xAA, own[129]);

  // MyPublicKey gives the PKCS#1 key that software verification (ordinal 39) takes.
  std::string pub = publicKeyOf(cert);
  Cert c = certOf(cert);
  unsigned char *der = nullptr;
  // The expected value is made by OpenSSL from the certificate, independently of the library under
  // test.
  int n = i2d_PublicKey(X509_get0_pubkey(c.get()), &der);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(der), static_cast<size_t>(n)), pub);
  OPENSSL_free(der);
  char msg[256] = "";
  EXPECT_TRUE(flat().verify(u(pub), static_cast<int>(pub.size()), u(data), static_cast<int>(data.size()),
                                u(s.sig), static_cast<int>(s.sig.size()), msg))
      << msg;
  // The same signature over just the first 5 bytes must fail, so the success above is not an
  // answer given to anything.
  EXPECT_FALSE(flat().verify(u(pub), static_cast<int>(pub.size()), u(data), 5, u(s.sig),
                                 static_cast<int>(s.sig.size()), msg));
  (void)number;
}

TYPED_TEST_P(AnyTokenTest, Md5SignGivesBase64OfTheMd5Signature) {
  this->enrolled();
  std::string cert = this->signCert();
  const std::string text = "\xd6\xa7\xb8\xb6 100.00";  // GBK text
  Signed s = signWith(flat().md5Sign, kPin, text);
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_EQ(s.sig.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  // The token library takes the text as wide characters and turns it back into ANSI bytes before
  // it signs. Verifying against the original bytes shows that the two conversions cancel out.
  EXPECT_TRUE(verifies(cert, EVP_md5(), text, Base64::Decode(s.sig)));
}

TYPED_TEST_P(AnyTokenTest, WrongPinLeavesTheOutputAndTheRightPinStillWorks) {
  this->enrolled();
  // Since out is not null, the library would take this array for the caller's own result buffer.
  // After a wrong PIN the pointer, the length and the first byte must all be as before.
  std::vector<unsigned char> mark(8, 0x5A);
  unsigned char *out = mark.data();
  int len = -3;
  char error[256];
  EXPECT_EQ(0, flat().sign("000000", u(std::string("d")), 1, &out, &len, error));
  // The 9 is the number of attempts left in the text after this first wrong PIN.
  EXPECT_EQ(this->wrongPinGbk(9), error);
  EXPECT_EQ(mark.data(), out);
  EXPECT_EQ(-3, len);
  EXPECT_EQ(0x5A, mark[0]);
  EXPECT_EQ(1, signWith(flat().sign, kPin, "d").result);
}

TEST_F(TokenTest, WrongPinCountsAndLocksTheToken) {
  // With a limit of 3 the first wrong PIN leaves 2 attempts, the second leaves 1 and the third
  // locks the token.
  testing_support::ScopedSetting limit("TOKEN_PIN_LIMIT", "3");
  enrolledToken();
  std::vector<unsigned char> mark(8, 0x5A);
  unsigned char *out = mark.data();
  int len = -3;
  char error[256];
  const std::string data = "d";

  EXPECT_EQ(0, flat().sign("000000", u(data), 1, &out, &len, error));
  EXPECT_EQ(gbk(u"口令错误，还可尝试2次"), error);
  EXPECT_EQ(mark.data(), out);
  EXPECT_EQ(-3, len);
  EXPECT_EQ(0x5A, mark[0]);

  // A right PIN resets the count.
  EXPECT_EQ(1, signWith(flat().sign, kPin, data).result);
  // 2 attempts again and not 1, so the right PIN did reset the count. TokenSign and TokenMd5Sign
  // share one count: the next wrong PIN goes through the other entry point and leaves 1.
  EXPECT_EQ(gbk(u"口令错误，还可尝试2次"), signWith(flat().sign, "000000", data).error);
  EXPECT_EQ(gbk(u"口令错误，还可尝试1次"), signWith(flat().md5Sign, "000001", data).error);
  EXPECT_EQ(gbk(u"令牌已锁定：口令错误次数过多"), signWith(flat().sign, "000002", data).error);

  // Locked: the right PIN no longer opens it, nor does selection without one.
  Signed s = signWith(flat().sign, kPin, data);
  EXPECT_EQ(0, s.result);
  EXPECT_EQ(gbk(u"令牌已锁定：口令错误次数过多"), s.error);
  // A locked token cannot be selected even without a PIN, hence -1 here and for the type.
  // TokenFind selects nothing and still counts it.
  EXPECT_EQ(-1, flat().state(0, error));
  EXPECT_EQ(-1, flat().type());
  EXPECT_EQ(1, flat().find());
}

TYPED_TEST_P(AnyTokenTest, TokenStateFollowsTheTokensLife) {
  char error[256] = "";
  // A new token has no certificate and still the factory PIN: state 3 without the check, 2 with
  // it. After the first PIN is set the check gives 1, and after the enrolment both calls give 0.
  std::string number = this->newToken();
  EXPECT_EQ(3, flat().state(0, error));
  EXPECT_EQ(2, flat().state(1, error));
  ASSERT_EQ(1, flat().setFirstPin(kPin, error)) << error;
  EXPECT_EQ(3, flat().state(0, error));
  EXPECT_EQ(1, flat().state(1, error));
  tessel::Subject subject;
  subject.CN = "State Test";
  std::string err;
  ASSERT_TRUE(this->enrol(number, subject, 30, &err)) << err;
  // With a certificate present the check flag makes no difference, as the state is decided before
  // the PIN is looked at.
  EXPECT_EQ(0, flat().state(1, error));
  EXPECT_EQ(0, flat().state(0, error));
}

TYPED_TEST_P(AnyTokenTest, ChangePinRewrapsTheKeys) {
  this->enrolled();
  char error[256] = "";
  // The text is the fixed prefix of a failed PIN change followed by the token library's own text
  // for a wrong PIN.
  EXPECT_EQ(0, flat().changePin("999999", "135790", error));
  EXPECT_EQ(std::string("QLCR033 \xd0\xde\xb8\xc4\xd6\xa4\xca\xe9\xc3\xdc\xc2\xeb\xb3\xf6\xb4\xed:") +
                this->wrongPinGbk(9),
            error);
  // An empty new PIN is refused and leaves the old one in force: the change in the next line still
  // starts from kPin.
  EXPECT_EQ(0, flat().changePin(kPin, "", error));
  ASSERT_EQ(1, flat().changePin(kPin, "135790", error)) << error;

  EXPECT_EQ(0, signWith(flat().sign, kPin, "x").result);
  Signed s = signWith(flat().sign, "135790", "x");
  ASSERT_EQ(1, s.result) << s.error;
  // Verified against the certificate from before the change: the signing key itself stayed the
  // same under the new PIN.
  EXPECT_TRUE(verifies(this->signCert(), EVP_sha1(), "x", s.sig));
  if (!TypeParam::kStoreFilesHere) return;  // the rest looks at the software token's files

  // The PIN is stored nowhere in the token's files.
  std::string record;
  std::ifstream f(this->tokenFile("1000200030004000", "token.dat"), std::ios::binary);
  record.assign(std::istreambuf_iterator<char>(f), {});
  // Finding the verifier line first shows that the file was really read. Without that, the search
  // for the PIN below would also succeed on an empty text.
  EXPECT_NE(std::string::npos, record.find("verifier="));
  EXPECT_EQ(std::string::npos, record.find("135790"));
  // Under Wine the owner-only list is set but not kept (see runningUnderWine).
  if (!testing_support::runningUnderWine()) {
    EXPECT_TRUE(platform::isOwnerOnly(this->tokenFile("1000200030004000", "token.dat")));
  }
}

TYPED_TEST_P(AnyTokenTest, SetFirstPinUsesTheFactoryPinSetting) {
  // Set before the token is made and kept for both calls, which use it as the old PIN. The second
  // call fails because the token's PIN is kPin by then.
  testing_support::ScopedSetting factory("FACTORY_PIN", "112233");
  this->newToken();
  char error[256] = "";
  ASSERT_EQ(1, flat().setFirstPin(kPin, error)) << error;
  EXPECT_EQ(0, flat().setFirstPin("555555", error));
  // Compares just the code in front; what follows it depends on the token library.
  EXPECT_EQ(0, std::strncmp(error, "QLCR033 ", 8));
}

TYPED_TEST_P(AnyTokenTest, NumberTypeAndFind) {
  // The fixture gives back the number the token really has, so the expectations use the returned
  // values and not the requested ones.
  std::string first = this->enrolled("6222000011112222");
  std::string second = this->newToken("7000000000000001");
  // An enrolled token and one in factory state both count.
  EXPECT_EQ(2, flat().find());
  EXPECT_EQ(1, flat().type());
  unsigned char buf[64];
  int len = 0;
  char error[256] = "";
  ASSERT_EQ(1, flat().number(nullptr, buf, &len, error)) << error;
  EXPECT_EQ(std::min(first, second), bytesOf(buf, len));  // the first token in number order
  EXPECT_EQ(0, flat().number(nullptr, nullptr, &len, error));
}

// TOKEN_NUMBER chooses the token that every selection takes; a number that
// no token has is no token.
TYPED_TEST_P(AnyTokenTest, TheNumberSettingChoosesTheToken) {
  std::string first = this->newToken("6222000011112222"), second = this->newToken("7000000000000001");
  std::map<std::string, std::string> certs;
  for (const std::string &n : {first, second}) {
    // TokenSetFirstPin has no parameter for the token, so in this loop the setting decides which
    // of the two gets its PIN and its certificate.
    testing_support::ScopedSetting chosen("TOKEN_NUMBER", n);
    char error[256] = "";
    ASSERT_EQ(1, flat().setFirstPin(kPin, error)) << n << ": " << error;
    std::string err;
    ASSERT_TRUE(this->enrol(n, this->defaultSubject(), 365, &err)) << err;
    certs[n] = this->signCert();
  }
  EXPECT_NE(certs[first], certs[second]);
  // The empty entry stands for no setting at all, where the token with the lowest number is taken.
  for (const std::string &n : {first, second, std::string()}) {
    testing_support::ScopedSetting chosen("TOKEN_NUMBER", n.empty() ? std::nullopt : std::optional<std::string>(n));
    unsigned char buf[64];
    int len = 0;
    char error[256] = "";
    ASSERT_EQ(1, flat().number(nullptr, buf, &len, error)) << error;
    // Number, certificate and signature have to come from the same token, so all three are checked
    // under each setting.
    const std::string expected = n.empty() ? std::min(first, second) : n;
    EXPECT_EQ(expected, bytesOf(buf, len));
    EXPECT_EQ(certs[expected], this->signCert());
    EXPECT_EQ(1, signWith(flat().sign, kPin, "x").result) << n;
  }
  // The settings from the loops have ended with their scopes, so this one alone is in force for
  // the last two checks.
  testing_support::ScopedSetting none("TOKEN_NUMBER", "1");
  EXPECT_EQ(gbk(u"未找到令牌"), signWith(flat().sign, kPin, "x").error);
  EXPECT_EQ(2, flat().find());  // finding counts every token
}

TYPED_TEST_P(AnyTokenTest, CertFieldsComeFromTheCertificate) {
  this->enrolled();
  std::string cert = this->signCert();
  // A field, a part of it and the expected text. CN and commonName name the same part, and a part
  // that the subject does not have gives an empty text.
  struct Case {
    const char *field;
    const char *sub;
    std::string expected;
  } cases[] = {
      {"subject", "CN", "Test Customer 01"},
      {"subject", "commonName", "Test Customer 01"},
      {"subject", "O", "Test Bank"},
      {"issuer", "CN", "Test Root CA"},
      {"subject", "ST", ""},
  };
  for (const Case &c : cases) {
    unsigned char buf[2048];
    int len = -1;
    flat().certField(u(cert), static_cast<int>(cert.size()), c.field, c.sub, buf, &len);
    EXPECT_EQ(c.expected, bytesOf(buf, len)) << c.field << "/" << c.sub;
  }
  unsigned char buf[2048];
  int len = -1;
  flat().certField(u(cert), static_cast<int>(cert.size()), "publicKey", "", buf, &len);
  // Both entry points read the same field, so their answers must agree.
  EXPECT_EQ(publicKeyOf(cert), bytesOf(buf, len));

  // Not a certificate: nothing stored.
  len = -1;
  flat().certField(u(std::string("junk")), 4, "subject", "CN", buf, &len);
  EXPECT_EQ(-1, len);
}

TYPED_TEST_P(AnyTokenTest, EnvelopeForTheTokensOwnCertificateOpensWithThePin) {
  this->enrolled();
  const std::string data(3000, 'z');
  unsigned char *env = nullptr;
  int envLen = -1;
  // A null certificate stands for the token's own encryption certificate.
  flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &env, &envLen);
  ASSERT_NE(nullptr, env);
  std::string envelope = bytesOf(env, envLen);
  flat().freeBuffer(env);

  // d2i_PKCS7 moves this pointer forward, so it is separate from the envelope text, which is
  // needed again below.
  const unsigned char *p = u(envelope);
  PKCS7 *p7 = d2i_PKCS7(nullptr, &p, envLen);
  ASSERT_NE(nullptr, p7);
  EXPECT_TRUE(PKCS7_type_is_enveloped(p7));
  EXPECT_EQ(NID_aes_256_cbc, OBJ_obj2nid(p7->d.enveloped->enc_data->algorithm->algorithm));
  PKCS7_free(p7);

  unsigned char *plain = nullptr;
  int plainLen = -1;
  flat().envelopeDecrypt(kPin, u(envelope), envLen, &plain, &plainLen);
  // Some token libraries cannot open AES content with their keys. For those the envelope was made
  // correctly, and opening it must give nothing.
  if (!TypeParam::kOpensAesContent) {
    EXPECT_EQ(nullptr, plain) << "an AES envelope opened where the key has no AES";
    return;
  }
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(data, bytesOf(plain, plainLen));
  flat().freeBuffer(plain);

  // A wrong PIN opens nothing and stores nothing.
  plain = nullptr;
  plainLen = -1;
  flat().envelopeDecrypt("000000", u(envelope), envLen, &plain, &plainLen);
  EXPECT_EQ(nullptr, plain);
  EXPECT_EQ(-1, plainLen);
}

// The envelope is standard PKCS#7: OpenSSL's own reader opens it with the
// recipient's key.
TYPED_TEST_P(AnyTokenTest, EnvelopeForAnotherRecipientOpensWithOpenssl) {
  this->enrolled();
  // A recipient outside the token.
  PKey key = newRsaKey(1024);
  std::string request = requestFor(key.get(), "Recipient");
  std::string cert, err;
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, request, 30, true, &cert, &err)) << err;

  const std::string data = "secret for the recipient";
  unsigned char *env = nullptr;
  int envLen = -1;
  flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), u(cert), static_cast<int>(cert.size()), &env,
                         &envLen);
  ASSERT_NE(nullptr, env);
  const unsigned char *p = env;
  PKCS7 *p7 = d2i_PKCS7(nullptr, &p, envLen);
  // The parsed structure holds its own copies, so the buffer can go as soon as parsing is done.
  flat().freeBuffer(env);
  ASSERT_NE(nullptr, p7);
  const unsigned char *c = u(cert);
  X509 *x = d2i_X509(nullptr, &c, static_cast<long>(cert.size()));
  BIO *out = BIO_new(BIO_s_mem());
  // The certificate serves to find the recipient's entry in the envelope, and the key to open it.
  ASSERT_EQ(1, PKCS7_decrypt(p7, key.get(), x, out, PKCS7_BINARY));
  char *bytes = nullptr;
  long n = BIO_get_mem_data(out, &bytes);
  EXPECT_EQ(data, std::string(bytes, static_cast<size_t>(n)));
  BIO_free(out);
  X509_free(x);
  PKCS7_free(p7);

  // The token cannot open what was made for someone else.
  unsigned char *plain = nullptr;
  int plainLen = -1;
  std::ifstream e(this->dir_.file("env.der"), std::ios::binary);
  std::string envelope(std::istreambuf_iterator<char>(e), {});
  flat().envelopeDecrypt(kPin, u(envelope), static_cast<int>(envelope.size()), &plain, &plainLen);
  EXPECT_EQ(nullptr, plain);
}

TYPED_TEST_P(AnyTokenTest, RenewAndInstallRoundTrip) {
  this->enrolled();
  std::string oldCert = this->signCert();
  char error[256] = "";
  unsigned char *req = nullptr;
  int reqLen = -1;
  ASSERT_EQ(1, flat().renewRequest(kPin, &req, &reqLen, error)) << error;
  std::string request = bytesOf(req, reqLen);
  flat().freeBuffer(req);

  const unsigned char *p = u(request);
  X509_REQ *r = d2i_X509_REQ(nullptr, &p, reqLen);
  ASSERT_NE(nullptr, r);
  // A request is signed with the key it asks a certificate for. Verifying it with its own public
  // key shows that the token holds the private half.
  EXPECT_EQ(1, X509_REQ_verify(r, X509_REQ_get0_pubkey(r)));
  EXPECT_EQ(NID_sha256WithRSAEncryption, X509_REQ_get_signature_nid(r));
  char cn[64] = "";
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(r), NID_commonName, cn, sizeof cn);
  // The renewed certificate is for the same customer: the name is that of the current certificate.
  EXPECT_STREQ("Test Customer 01", cn);
  X509_REQ_free(r);

  std::string newSign, err;
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, request, 365, false, &newSign, &err)) << err;
  // The bank makes the new encryption key pair.
  PKey encKey = newRsaKey(1024);
  std::string newEnc;
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, requestFor(encKey.get()), 365, true, &newEnc, &err))
      << err;
  // The encryption key in both forms, PKCS#1 here and PKCS#8 below, because the token takes either
  // and the installs further down use one each.
  std::string encKeyDer = derOfKey(encKey.get());  // PKCS#1
  std::string encKeyPkcs8;
  {
    PKCS8_PRIV_KEY_INFO *info = EVP_PKEY2PKCS8(encKey.get());
    unsigned char *der = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    encKeyPkcs8.assign(reinterpret_cast<char *>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
  }

  // The old certificate of another key is refused with the fixed text; nothing changes.
  std::string strange;
  PKey other = newRsaKey(1024);
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, requestFor(other.get()), 30, false, &strange, &err));
  // The calls differ in the three inputs alone. The text goes to the test's own error buffer,
  // which is read after each call.
  auto install = [&](const std::string &s, const std::string &e, const std::string &k) {
    return flat().installCerts(kPin, u(s), static_cast<int>(s.size()), u(e), static_cast<int>(e.size()), u(k),
                               static_cast<int>(k.size()), error);
  };
  // The three refusals go through the steps of TokenInstallCerts in order: a signing certificate
  // for a strange key, a key that is none, and an encryption certificate that does not belong to
  // the given key. The code at the start of each text names the step.
  EXPECT_EQ(0, install(strange, newEnc, encKeyDer));
  EXPECT_EQ(std::string("QLCR023 \xd0\xb4\xc8\xeb\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:") +
                gbk(u"证书与令牌中的密钥不匹配"),
            error);
  // The refused certificate did not replace the one in use.
  EXPECT_EQ(oldCert, this->signCert());
  EXPECT_EQ(0, install(newSign, newEnc, "garbage"));
  EXPECT_EQ(std::string("QLCR024 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xc3\xdc\xd4\xbf\xca\xb1\xca\xa7\xb0\xdc:") +
                gbk(u"私钥无效"),
            error);
  EXPECT_EQ(0, install(newSign, strange, encKeyDer));
  EXPECT_EQ(0, std::strncmp(error, "QLCR025 ", 8)) << error;
  // The refused encryption certificate left the old encryption pair in use.
  {
    unsigned char *env = nullptr;
    int envLen = -1;
    flat().envelopeEncrypt(u(std::string("old")), 3, nullptr, 0, &env, &envLen);
    ASSERT_NE(nullptr, env);
    unsigned char *plain = nullptr;
    int plainLen = -1;
    flat().envelopeDecrypt(kPin, env, envLen, &plain, &plainLen);
    if (TypeParam::kOpensAesContent) {
      ASSERT_NE(nullptr, plain);
      EXPECT_EQ("old", bytesOf(plain, plainLen));
    }
    // Either pointer may be null here, which the free function accepts; plain is null for a
    // library that cannot open AES content.
    flat().freeBuffer(env);
    flat().freeBuffer(plain);
  }

  // The right set installs, the key as PKCS#8; installing it again (the
  // signing certificate now matches the current key) takes PKCS#1.
  ASSERT_EQ(1, install(newSign, newEnc, encKeyPkcs8)) << error;
  ASSERT_EQ(1, install(newSign, newEnc, encKeyDer)) << error;
  // Signatures and envelopes use the new keys.
  EXPECT_EQ(newSign, this->signCert());
  Signed s = signWith(flat().sign, kPin, "after renewal");
  ASSERT_EQ(1, s.result);
  // Verified with the new certificate, so the token signs with the key made for the request and no
  // longer with the old one.
  EXPECT_TRUE(verifies(newSign, EVP_sha1(), "after renewal", s.sig));
  unsigned char *env = nullptr;
  int envLen = -1;
  flat().envelopeEncrypt(u(std::string("e")), 1, nullptr, 0, &env, &envLen);
  ASSERT_NE(nullptr, env);
  std::string envelope = bytesOf(env, envLen);
  flat().freeBuffer(env);
  unsigned char *plain = nullptr;
  int plainLen = -1;
  flat().envelopeDecrypt(kPin, u(envelope), envLen, &plain, &plainLen);
  if (!TypeParam::kOpensAesContent) return;
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ("e", bytesOf(plain, plainLen));
  flat().freeBuffer(plain);
}

TYPED_TEST_P(AnyTokenTest, LanguageCodes) {
  this->enrolled();
  char lang[8];
  EXPECT_EQ(1, flat().setLanguage("eng"));
  // Wrong case, too short, empty, and valid codes with a letter or a space added: each is refused,
  // and the language set before stays in force.
  for (const char *bad : {"ENG", "en", "", "chn ", "fanx"}) {
    EXPECT_EQ(0, flat().setLanguage(bad)) << bad;
    flat().getLanguage(lang);
    EXPECT_STREQ("eng", lang);
  }
  EXPECT_EQ(0, flat().setLanguage(nullptr));
  // The first wrong PIN of this test, so 9 attempts are left. The English text is plain ASCII and
  // can be narrowed character by character.
  std::u16string english = this->wrongPin(9, u"wrong PIN, %d attempts left", u"wrong PIN");
  EXPECT_EQ(std::string(english.begin(), english.end()), signWith(flat().sign, "000000", "x").error);

  // Traditional texts come out as Big5 in a Big5 code page.
  EXPECT_EQ(1, flat().setLanguage("fan"));
  flat().getLanguage(lang);
  EXPECT_STREQ("fan", lang);
  testing_support::ScopedSetting big5("CODEPAGE", "950");
  std::string expected;
  // The second wrong PIN in a row leaves 8. The expected text is converted with code page 950, the
  // one set above.
  ASSERT_TRUE(platform::wideToMultiByte(950, this->wrongPin(8, u"口令錯誤，還可嘗試%d次", u"口令錯誤"), expected));
  EXPECT_EQ(expected, signWith(flat().sign, "000000", "x").error);
}

TYPED_TEST_P(AnyTokenTest, LanguageIsNeverTornUnderConcurrentCalls) {
  this->enrolled();
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Threads 0 and 2 switch between two codes while 1 and 3 read. The readers accept "chn" too,
    // as they may come before the first change.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          flat().setLanguage(i % 2 ? "eng" : "fan");
        } else {
          char lang[8] = "";
          flat().getLanguage(lang);
          std::string l = lang;
          // A read that fell into the middle of a change could give a mixture such as "enn", which
          // matches none of the three codes.
          if (l != "chn" && l != "eng" && l != "fan") torn = true;
        }
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_FALSE(torn.load());
}

TYPED_TEST_P(AnyTokenTest, BadArgumentsFailWithoutCrashing) {
  this->enrolled();
  const std::string data = "abc";
  unsigned char *out = nullptr;
  // Both outputs hold marks that all the refused calls below must leave alone; they are checked
  // after each group.
  int len = -5;
  char error[256];
  EXPECT_EQ(0, flat().sign(nullptr, u(data), 3, &out, &len, error));
  EXPECT_EQ(0, flat().sign(kPin, nullptr, 3, &out, &len, error));
  EXPECT_EQ(0, flat().sign(kPin, u(data), -1, &out, &len, error));
  EXPECT_EQ(0, flat().sign(kPin, u(data), 3, nullptr, &len, error));
  EXPECT_EQ(0, flat().sign(kPin, u(data), 3, &out, nullptr, error));
  // The error buffer may be null as well.
  EXPECT_EQ(0, flat().md5Sign(nullptr, u(data), 3, &out, &len, nullptr));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-5, len);
  // Empty data is data.
  EXPECT_EQ(1, signWith(flat().sign, kPin, "").result);
  // A null pointer is valid with length 0. This call succeeds and allocates, so out is freed and
  // set back to null for the checks that follow.
  EXPECT_EQ(1, flat().sign(kPin, nullptr, 0, &out, &len, error));
  flat().freeBuffer(out);
  out = nullptr;

  len = -5;
  flat().envelopeEncrypt(nullptr, 2, nullptr, 0, &out, &len);
  flat().envelopeEncrypt(u(data), -2, nullptr, 0, &out, &len);
  flat().envelopeEncrypt(u(data), 3, u(data), -1, &out, &len);
  flat().envelopeEncrypt(u(data), 3, u(data), 3, &out, &len);  // not a certificate
  flat().envelopeEncrypt(u(data), 3, nullptr, 0, nullptr, &len);
  flat().envelopeDecrypt(nullptr, u(data), 3, &out, &len);
  flat().envelopeDecrypt(kPin, u(data), -3, &out, &len);
  flat().envelopeDecrypt(kPin, u(data), 3, &out, &len);  // not an envelope
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-5, len);
  unsigned char buf[64];
  flat().certField(nullptr, 5, "subject", "CN", buf, &len);
  flat().certField(u(data), 3, nullptr, "CN", buf, &len);
  flat().signCert(nullptr, &len);
  flat().signCert(buf, nullptr);
  // MyPublicKey reads the certificate's length through a pointer, so a bad length and a null
  // pointer are two cases.
  int certLen = -1;
  flat().myPublicKey(buf, &len, u(data), &certLen);
  flat().myPublicKey(buf, &len, u(data), nullptr);
  EXPECT_EQ(-5, len);
  EXPECT_EQ(0, flat().changePin(nullptr, "1", error));
  EXPECT_EQ(0, flat().setFirstPin(nullptr, error));
  EXPECT_EQ(0, flat().installCerts(nullptr, u(data), 3, u(data), 3, u(data), 3, error));
  EXPECT_EQ(0, flat().installCerts(kPin, nullptr, 3, u(data), 3, u(data), 3, error));
  EXPECT_EQ(0, flat().renewRequest(nullptr, &out, &len, error));
  EXPECT_EQ(0, flat().renewRequest(kPin, nullptr, &len, error));
  flat().getLanguage(nullptr);
  // The token still works.
  EXPECT_EQ(1, signWith(flat().sign, kPin, data).result);
}

TYPED_TEST_P(AnyTokenTest, SigningFromManyThreadsGivesValidSignatures) {
  this->enrolled();
  std::string cert = this->signCert();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        std::string data = "thread " + std::to_string(t) + " item " + std::to_string(i);
        // Neighbouring threads and items alternate between the two entry points, so SHA-1 and MD5
        // signatures are made side by side. A result handed to the wrong caller would not verify,
        // as each text is different.
        bool md5 = (t + i) % 2 == 1;
        Signed s = signWith(md5 ? flat().md5Sign : flat().sign, kPin, data);
        bool ok = s.result == 1 && (md5 ? verifies(cert, EVP_md5(), data, Base64::Decode(s.sig))
                                        : verifies(cert, EVP_sha1(), data, s.sig));
        // Failures are counted in an atomic and checked once after the threads are joined. There
        // are 48 signatures in all, 6 from each of 8 threads.
        if (!ok) ++bad;
      }
    });
  }
  // Entry points outside the signing lock run meanwhile.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(1, flat().type());
    EXPECT_EQ(cert, this->signCert());
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

TYPED_TEST_P(AnyTokenTest, FailedSelectionLeavesTheSigningLockFree) {
  // This call takes the signing lock and fails inside it at the selection.
  Signed s = signWith(flat().sign, kPin, "x");  // no token yet
  EXPECT_EQ(0, s.result);
  this->enrolled();
  int result = 0;
  // From a second thread, so the result does not depend on whether the first thread could enter
  // its own lock again. If the lock were still held, the join would not return.
  std::thread other([&] { result = signWith(flat().sign, kPin, "x").result; });
  other.join();
  EXPECT_EQ(1, result);
}

TYPED_TEST_P(AnyTokenTest, UnusableSettingsFailWithAText) {
  this->enrolled();
  const std::string badSetting = gbk(u"令牌设置无效");
  // A value that is no number and one that is out of range, for the key size and for the PIN
  // limit. Each must stop a renewal request with the same text.
  struct Case {
    const char *name;
    const char *value;
  } cases[] = {{"TOKEN_KEY_BITS", "abc"}, {"TOKEN_KEY_BITS", "512"}, {"TOKEN_PIN_LIMIT", "0"},
               {"TOKEN_PIN_LIMIT", "ten"}};
  for (const Case &c : cases) {
    // Some token libraries do not take the PIN settings; for them the key size cases alone apply.
    if (!TypeParam::kTakesPinSettings && std::string(c.name) != "TOKEN_KEY_BITS") continue;
    testing_support::ScopedSetting bad(c.name, c.value);
    unsigned char *req = nullptr;
    int len = -1;
    char error[256] = "";
    EXPECT_EQ(0, flat().renewRequest(kPin, &req, &len, error)) << c.name << "=" << c.value;
    EXPECT_EQ(badSetting, error) << c.name << "=" << c.value;
    EXPECT_EQ(nullptr, req);
  }
  if (!TypeParam::kTakesPinSettings) return;
  // An unusable iteration count leaves the PIN as it was.
  testing_support::ScopedSetting bad("TOKEN_PIN_ITERATIONS", "-1");
  char error[256] = "";
  EXPECT_EQ(0, flat().changePin(kPin, "111111", error));
  // The failed change must not have stored anything: the old PIN still signs.
  EXPECT_EQ(1, signWith(flat().sign, kPin, "x").result);
}

TYPED_TEST_P(AnyTokenTest, RenewalKeyHasTheDefaultSize) {
  // Takes the setting away, so that the size comes from the library's own default of 2048 bits.
  testing_support::ScopedSetting bits("TOKEN_KEY_BITS", std::nullopt);
  this->enrolled();
  unsigned char *req = nullptr;
  int len = -1;
  char error[256] = "";
  ASSERT_EQ(1, flat().renewRequest(kPin, &req, &len, error)) << error;
  // The parser moves p forward, while req has to keep the start of the buffer for freeBuffer.
  const unsigned char *p = req;
  X509_REQ *r = d2i_X509_REQ(nullptr, &p, len);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(2048, EVP_PKEY_get_bits(X509_REQ_get0_pubkey(r)));
  X509_REQ_free(r);
  flat().freeBuffer(req);
}

// Token numbers are digits: a number that names a path is refused, even one
// that would lead back to an existing token.
TEST_F(TokenTest, ProvisioningTakesDigitsOnly) {
  createToken("1111");
  // The first entry would lead back to the existing token 1111 if it were used as a path, the
  // second leaves the folder, and the third has a letter. Enrolment, removal and creation must all
  // refuse them.
  for (const char *number : {"1111/../1111", "../1111", "12a"}) {
    std::string error;
    EXPECT_FALSE(tessel::provisionEnrol(number, kPin, ca().keyDer, ca().certDer, defaultSubject(), 365, &error))
        << number;
    EXPECT_EQ("token number must be 1 to 32 digits", error) << number;
    EXPECT_FALSE(tessel::provisionRemove(number, &error)) << number;
    EXPECT_FALSE(tessel::provisionCreate(number, "", nullptr, &error)) << number;
  }
  EXPECT_EQ(3, flat().state(0, nullptr));  // 1111 is still in factory state
}

TEST_F(TokenTest, RemovedOrDamagedTokenIsNotSelected) {
  // Two tokens, of which 1111 comes first in number order. Once it is removed, a selection finds
  // 2222, still in factory state.
  enrolledToken("1111");
  createToken("2222");
  std::string error;
  ASSERT_TRUE(tessel::provisionRemove("1111", &error)) << error;
  // Removing a token that is no longer there is a failure, not a silent success.
  EXPECT_FALSE(tessel::provisionRemove("1111", &error));
  EXPECT_EQ(1, flat().find());
  EXPECT_EQ(3, flat().state(0, nullptr));  // the factory token is the one left
  {
    // The record stops after two good lines, without its end line. The reader refuses it, so the
    // token is treated as not there. The stream is closed at the end of the statement, before the
    // next call reads the file.
    std::ofstream(tokenFile("2222", "token.dat"), std::ios::trunc) << "format=tessel-token-1\nnumber=32\n";
  }
  char text[256] = "";
  EXPECT_EQ(-1, flat().state(0, text));
  EXPECT_EQ(gbk(u"未找到令牌"), text);
  // A token that cannot be read still occupies its number, and creating it again must not destroy
  // what is left of it.
  EXPECT_FALSE(tessel::provisionCreate("2222", "", nullptr, &error));  // still there, not overwritten
  EXPECT_FALSE(tessel::provisionCreate("12a", "", nullptr, &error));
}

// A stored iteration count above ten times the larger of the setting and its
// default is a damaged record: a PIN check under it would take hours.
TEST_F(TokenTest, StoredIterationCountIsBounded) {
  // The iteration setting, the count written into the record, and whether the token may then be
  // used.
  struct Case {
    const char *setting, *stored;
    bool usable;
  };
  // The bound is 10 times the larger of the setting and 100000. For 1000 that is 1000000, for
  // 200000 it is 2000000, and each is tried exactly at the bound and one above. In the last case
  // ten times the setting no longer fits into 32 bits, yet the count must still be accepted.
  const Case cases[] = {
      {"1000", "1000000", true},        // the default 100000 counts: 10 x 100000
      {"1000", "1000001", false},
      {"1000", "2147483647", false},
      {"200000", "2000000", true},      // a higher setting raises the bound
      {"200000", "2000001", false},
      {"2147483647", "2147483647", true},
  };
  const std::string number = createToken();
  const std::string path = tokenFile(number, "token.dat");
  std::string record;
  {
    std::ifstream f(path, std::ios::binary);
    record.assign(std::istreambuf_iterator<char>(f), {});
  }
  // The line feeds at both ends make this the whole line. It is 17 characters long with them, the
  // length replaced below.
  const size_t at = record.find("\niterations=1000\n");
  ASSERT_NE(std::string::npos, at);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.stored);
    testing_support::ScopedSetting iterations("TOKEN_PIN_ITERATIONS", c.setting);
    // Each case starts from the record as first read, so the position found above holds for all of
    // them.
    std::string changed = record;
    changed.replace(at, 17, std::string("\niterations=") + c.stored + "\n");
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
    }
    char text[256] = "";
    // 3 is the state of a usable token without a certificate; -1 means that the damaged record
    // made the token disappear.
    EXPECT_EQ(c.usable ? 3 : -1, flat().state(0, text));
    if (!c.usable) {
      EXPECT_EQ(gbk(u"未找到令牌"), text);
    }
  }
}

TEST_F(TokenTest, TamperedKeyIsRefused) {
  enrolledToken();
  std::string path = tokenFile("1000200030004000", "token.dat");
  std::string record;
  {
    std::ifstream f(path, std::ios::binary);
    record.assign(std::istreambuf_iterator<char>(f), {});
  }
  size_t at = record.find("signKey=");
  ASSERT_NE(std::string::npos, at);
  // 8 characters for the field name and 40 digits more lead to the first digit of byte 20 of the
  // wrapped key. The replacement is again a hex digit and the length stays, so the record still
  // parses and the damage shows when the key is unwrapped.
  char &digit = record[at + 8 + 40];  // inside the encrypted key
  digit = digit == '0' ? '1' : '0';
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << record;
  }
  Signed s = signWith(flat().sign, kPin, "x");
  EXPECT_EQ(0, s.result);
  // The PIN was right, so the text is about the key and not about a wrong PIN.
  EXPECT_EQ(gbk(u"密钥无法解开，请重新验证口令"), s.error);
}

// The code that TokenGetLanguage reports is the one the token library speaks,
// also after setters raced each other.
TEST_F(TokenTest, ReportedLanguageMatchesTheTokenLibraryAfterRacingSetters) {
  createToken();
  // Finds out the library's language without asking for it: reading the number with no token
  // selected fails, and the text of that failure is compared with the English one. The setters use
  // two codes, so any other text counts as "chn".
  auto tokenLibraryLanguage = [] {
    // Without a selection the token library answers in its current language.
    int32_t h = 0;
    ZRBSign_Init(&h);
    platform::BSTR out = nullptr;
    EXPECT_NE(0, ZRBSign_GetTokenNo(&out));
    platform::SysFreeString(out);
    platform::BSTR text = nullptr;
    ZRBSign_GetLastError(&text);
    std::u16string t(text, platform::SysStringLen(text));
    platform::SysFreeString(text);
    // The session is closed in each call, as this runs once per round.
    ZRBSign_Close(h);
    return t == u"no token selected" ? std::string("eng") : std::string("chn");
  };
  const char *codes[] = {"eng", "chn"};
  int mismatches = 0;
  // A race shows itself rarely, so many rounds are run; the first mismatch ends them.
  for (int round = 0; round < 3000 && mismatches == 0; ++round) {
    // Counts the threads that have started. Each waits until all 4 are there, so that the setters
    // begin as close together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        // Yielding, not spinning: the setters load the token library, and a
        // spinning thread may hold up the one that has the loader's lock.
        while (ready.load() < 4) std::this_thread::yield();
        // Two threads set each code, and the round shifts which ones, so neither code has a fixed
        // place in the starting order.
        EXPECT_EQ(1, flat().setLanguage(codes[(t + round) % 2]));
      });
    }
    for (auto &t : threads) t.join();
    char lang[8] = "";
    flat().getLanguage(lang);
    // Read after the join, when no setter is running: whichever code came last, both places must
    // hold the same one.
    if (lang != tokenLibraryLanguage()) ++mismatches;
  }
  EXPECT_EQ(0, mismatches);
}

// Without a recipient certificate the envelope is made for the token's own
// encryption certificate, whatever length accompanies the null pointer.
TYPED_TEST_P(AnyTokenTest, NullRecipientIgnoresTheLength) {
  this->enrolled();
  const std::string data = "pay 100";
  // Without a pointer even a negative length must be accepted, while a negative length next to a
  // certificate is a bad argument.
  for (int certLen : {0, -1, 5}) {
    unsigned char *env = nullptr;
    int envLen = -1;
    flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, certLen, &env, &envLen);
    ASSERT_NE(nullptr, env) << "length " << certLen;
    const std::string envelope = bytesOf(env, envLen);
    flat().freeBuffer(env);
    unsigned char *plain = nullptr;
    int plainLen = -1;
    flat().envelopeDecrypt(kPin, u(envelope), envLen, &plain, &plainLen);
    if (!TypeParam::kOpensAesContent) {
      EXPECT_EQ(nullptr, plain);
      continue;
    }
    ASSERT_NE(nullptr, plain) << "length " << certLen;
    EXPECT_EQ(data, bytesOf(plain, plainLen));
    flat().freeBuffer(plain);
  }
}

// PIN operations outside the signing lock run at the same time as signing:
// a token's login is shared by the whole process, so one session's end must
// not end another's.
TYPED_TEST_P(AnyTokenTest, EnvelopesOpenWhileOtherThreadsSign) {
  // Skipped rather than cut short: without an AES envelope that opens there is nothing to run
  // beside the signing.
  if (!TypeParam::kOpensAesContent) GTEST_SKIP() << "the library's envelopes are AES; SKF keys open SM4 ones";
  this->enrolled();
  std::string cert = this->signCert();
  unsigned char *env = nullptr;
  int envLen = -1;
  flat().envelopeEncrypt(u(std::string("parallel")), 8, nullptr, 0, &env, &envLen);
  ASSERT_NE(nullptr, env);
  const std::string envelope = bytesOf(env, envLen);
  flat().freeBuffer(env);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Threads 0 and 2 sign under the signing lock, while 1 and 3 open the envelope without it,
        // so logins and session ends of both kinds overlap.
        if (t % 2 == 0) {
          Signed s = signWith(flat().sign, kPin, "item");
          if (s.result != 1 || !verifies(cert, EVP_sha1(), "item", s.sig)) ++bad;
        } else {
          unsigned char *plain = nullptr;
          int plainLen = -1;
          flat().envelopeDecrypt(kPin, u(envelope), static_cast<int>(envelope.size()), &plain, &plainLen);
          // The content is compared too, so a result that is there but wrong also counts as bad.
          if (!plain || bytesOf(plain, plainLen) != "parallel") ++bad;
          flat().freeBuffer(plain);
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(0, bad.load());
}

// Envelopes that OpenSSL's tool makes for the token's encryption certificate,
// with several content ciphers, open through the token.
TYPED_TEST_P(AnyTokenTest, EnvelopesOfOpensslToolOpenThroughTheToken) {
  if (testing_support::windowsBuild()) GTEST_SKIP() << "the tool is a program of the Linux build machine";
  this->enrolled();
  char error[256] = "";
  unsigned char *req = nullptr;
  int reqLen = -1;
  ASSERT_EQ(1, flat().renewRequest(kPin, &req, &reqLen, error)) << error;
  std::string request = bytesOf(req, reqLen), signCertDer, encCertDer, err;
  flat().freeBuffer(req);
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, request, 30, false, &signCertDer, &err)) << err;
  PKey encKey = newRsaKey(1024);
  ASSERT_TRUE(tessel::provisionIssue(this->ca().keyDer, this->ca().certDer, requestFor(encKey.get()), 30, true, &encCertDer, &err))
      << err;
  std::string keyDer = derOfKey(encKey.get());
  // The test keeps the encryption certificate it installs, so that it can hand it to the tool as a
  // file.
  ASSERT_EQ(1, flat().installCerts(kPin, u(signCertDer), static_cast<int>(signCertDer.size()), u(encCertDer),
                                   static_cast<int>(encCertDer.size()), u(keyDer), static_cast<int>(keyDer.size()),
                                   error))
      << error;
  {
    Cert c = certOf(encCertDer);
    FILE *f = std::fopen(this->dir_.file("enc.pem").c_str(), "w");
    PEM_write_X509(f, c.get());
    std::fclose(f);
    // 13 letters, a zero byte and 12 more make 26 bytes; the zero byte checks that the content is
    // handed out by its length.
    std::ofstream(this->dir_.file("plain"), std::ios::binary) << std::string("from the tool\0 with a zero", 26);
  }
  // One envelope for each content cipher. A library that cannot open AES content must open the SM4
  // one and give nothing for the others.
  for (const char *cipher : {"-sm4-cbc", "-aes128", "-aes256", "-des3"}) {
    std::string cmd = std::string("openssl smime -encrypt -binary -outform DER ") + cipher + " -in '" +
                      this->dir_.file("plain") + "' -out '" + this->dir_.file("env.der") + "' '" + this->dir_.file("enc.pem") + "'";
    // The tool overwrites the same output file each time, so its exit code is checked before the
    // file is read.
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::ifstream e(this->dir_.file("env.der"), std::ios::binary);
    std::string envelope(std::istreambuf_iterator<char>(e), {});
    unsigned char *plain = nullptr;
    int plainLen = -1;
    flat().envelopeDecrypt(kPin, u(envelope), static_cast<int>(envelope.size()), &plain, &plainLen);
    if (!TypeParam::kOpensAesContent && std::string(cipher) != "-sm4-cbc") {
      EXPECT_EQ(nullptr, plain) << cipher;
      continue;
    }
    ASSERT_NE(nullptr, plain) << cipher;
    EXPECT_EQ(std::string("from the tool\0 with a zero", 26), bytesOf(plain, plainLen)) << cipher;
    flat().freeBuffer(plain);
  }
}

// TokenCertField's "serial": the hexadecimal digits of the number without
// the sign byte that DER puts before a first byte with its high bit set.
TYPED_TEST_P(AnyTokenTest, CertSerialIsTheNumberWithoutTheSignByte) {
  // Reading a certificate field needs a token that can be selected, but neither a PIN nor keys.
  this->newToken();
  struct Case {
    const char *serial;
    const char *der;  // the INTEGER as the certificate holds it
    std::string hex, bytes;
  } cases[] = {
      {"80A1B2", "\x02\x04\x00\x80\xa1\xb2", "80a1b2", "\x80\xa1\xb2"},
      {"FF", "\x02\x02\x00\xff", "ff", "\xff"},
      {"7F01", "\x02\x02\x7f\x01", "7f01", "\x7f\x01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.serial);
    const std::string cert = certWithSerial(c.serial);
    ASSERT_NE(cert.find(c.der), std::string::npos);
    // The two names give the same number in two forms: "serial" as lower-case hex digits,
    // "serialNumber" as raw bytes. For 80A1B2 these are the text "80a1b2" and the 3 bytes 80 A1
    // B2, without the leading 00. 7F01 has no such byte to lose.
    EXPECT_EQ(c.hex, field(cert, "serial"));
    EXPECT_EQ(c.bytes, field(cert, "serialNumber"));
  }
}

// A token with a verified PIN but no keys yet: signing and opening an
// envelope name the missing certificate, whichever the token library.
TYPED_TEST_P(AnyTokenTest, WithoutKeysTheMissingCertificateIsNamed) {
  this->newToken();
  char error[256] = "";
  ASSERT_EQ(1, flat().setFirstPin(kPin, error)) << error;
  // Both entry points go through the same check for a signing key, which comes before any use of
  // the key.
  for (TokenSign_fn fn : {flat().sign, flat().md5Sign}) {
    Signed s = signWith(fn, kPin, "data");
    EXPECT_EQ(0, s.result);
    EXPECT_EQ(gbk(u"令牌中没有签名证书"), s.error);
  }
  // The envelope's entry point gives no text: the token library's own.
  using Self = AnyTokenTest<TypeParam>;
  // The functions are looked up by name in the token library that this run of the suite is for,
  // because TokenEnvelopeDecrypt has no error buffer to look at.
  auto init = Self::template zrbsign<ZRBSign_Init_fn>("ZRBSign_Init");
  auto close = Self::template zrbsign<ZRBSign_Close_fn>("ZRBSign_Close");
  auto select = Self::template zrbsign<ZRBSign_SelectToken_fn>("ZRBSign_SelectToken");
  auto decrypt = Self::template zrbsign<ZRBSign_P7Decrypt_fn>("ZRBSign_P7Decrypt");
  auto lastError = Self::template zrbsign<ZRBSign_GetLastError_fn>("ZRBSign_GetLastError");
  ASSERT_TRUE(init && close && select && decrypt && lastError);
  int32_t h = 0;
  ASSERT_EQ(0, init(&h));
  platform::BStr pin(std::u16string(kPin, kPin + std::strlen(kPin))), empty(u""), envelope(u"MIIB"), out, text;
  // The PIN is right and the selection succeeds, so the failure that follows comes from the
  // missing key and not from the login.
  EXPECT_EQ(0, select(pin.get(), empty.get(), empty.get()));
  // The envelope is a mere fragment. The text expected below shows that the missing certificate is
  // reported and not the fragment.
  EXPECT_NE(0, decrypt(envelope.get(), out.out()));
  EXPECT_EQ(0, lastError(text.out()));
  EXPECT_EQ(u"令牌中没有加密证书", text.str());
  close(h);
}

// A renewal keeps the encryption pair it replaces: envelopes made for an
// earlier encryption certificate still open.
TYPED_TEST_P(AnyTokenTest, EnvelopesForReplacedEncryptionCertificatesStillOpen) {
  if (!TypeParam::kKeepsRetiredKeys) GTEST_SKIP() << "the token keeps one encryption pair";
  const std::string number = this->enrolled();
  if (TypeParam::kStoreFilesHere) {
    EXPECT_EQ(std::string::npos, fileText(this->tokenFile("1000200030004000", "token.dat")).find("retired")) << "a record without them is as before";
  }
  std::vector<std::pair<std::string, std::string>> made;  // envelope, content
  // Seals the content for the encryption certificate that the token has at that moment and keeps
  // both, to be opened again after the later changes.
  auto make = [&](const std::string &content) {
    made.emplace_back(envelopeFor(content), content);
    ASSERT_FALSE(made.back().first.empty());
  };
  make("for the enrolment's pair");
  ASSERT_NO_FATAL_FAILURE(renewToken());
  if (TypeParam::kStoreFilesHere) {
    // The first renewal has moved the enrolment's pair to the retired ones.
    EXPECT_NE(std::string::npos, fileText(this->tokenFile("1000200030004000", "token.dat")).find("\nretiredEnc=1\n"));
  }
  make("after one renewal");
  ASSERT_NO_FATAL_FAILURE(renewToken());
  make("after two renewals");
  // Three envelopes for three certificates: the current pair opens the last one, the two retired
  // pairs the others.
  for (const auto &m : made) EXPECT_EQ(m.second, opened(m.first));

  // A new PIN opens them all (the software token re-wraps the kept keys).
  char error[256] = "";
  ASSERT_EQ(1, flat().changePin(kPin, kRenewedPin, error)) << error;
  for (const auto &m : made) EXPECT_EQ(m.second, opened(m.first, kRenewedPin));
  // Called with the default PIN, which is no longer valid, so even the envelope for a retired pair
  // stays closed.
  EXPECT_EQ("<nothing>", opened(made[0].first));
  // Back to the usual PIN, which the enrolment and the later calls expect.
  ASSERT_EQ(1, flat().changePin(kRenewedPin, kPin, error)) << error;

  // A new enrolment replaces every pair: only its own envelopes open.
  std::string err;
  ASSERT_TRUE(this->enrol(number, this->defaultSubject(), 30, &err)) << err;
  for (const auto &m : made) EXPECT_EQ("<nothing>", opened(m.first));
  const std::string fresh = envelopeFor("after the new enrolment");
  EXPECT_EQ("after the new enrolment", opened(fresh));
  if (TypeParam::kStoreFilesHere) {
    EXPECT_EQ(std::string::npos, fileText(this->tokenFile("1000200030004000", "token.dat")).find("retired"));
  }

  // An envelope for a certificate the token never held still does not open.
  PKey outside = newRsaKey(1024);
  std::string cert;
  ASSERT_TRUE(tessel::provisionIssue(makeCa().keyDer, makeCa().certDer, requestFor(outside.get(), "Other"), 30, true, &cert,
                                     &err));
  // With a certificate given, the envelope is made for its holder. Making it works; opening it
  // must fail, since none of the token's pairs fits.
  const std::string theirs = envelopeFor("x", &cert);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ("<nothing>", opened(theirs));
}

// A new TYPED_TEST_P has to be added to this list as well as written above.
REGISTER_TYPED_TEST_SUITE_P(AnyTokenTest,
                            WithoutTokenEveryEntryPointFails,
                            SignsWithTheSigningKeyAndReturnsLengthPlusZero,
                            Md5SignGivesBase64OfTheMd5Signature,
                            WrongPinLeavesTheOutputAndTheRightPinStillWorks,
                            TokenStateFollowsTheTokensLife,
                            ChangePinRewrapsTheKeys,
                            SetFirstPinUsesTheFactoryPinSetting,
                            NumberTypeAndFind,
                            TheNumberSettingChoosesTheToken,
                            CertFieldsComeFromTheCertificate,
                            EnvelopeForTheTokensOwnCertificateOpensWithThePin,
                            EnvelopeForAnotherRecipientOpensWithOpenssl,
                            RenewAndInstallRoundTrip,
                            LanguageCodes,
                            LanguageIsNeverTornUnderConcurrentCalls,
                            BadArgumentsFailWithoutCrashing,
                            SigningFromManyThreadsGivesValidSignatures,
                            FailedSelectionLeavesTheSigningLockFree,
                            UnusableSettingsFailWithAText,
                            RenewalKeyHasTheDefaultSize,
                            NullRecipientIgnoresTheLength,
                            EnvelopesOpenWhileOtherThreadsSign,
                            EnvelopesOfOpensslToolOpenThroughTheToken,
                            CertSerialIsTheNumberWithoutTheSignByte,
                            WithoutKeysTheMissingCertificateIsNamed,
                            EnvelopesForReplacedEncryptionCertificatesStillOpen);

// Each token library runs the suite.
INSTANTIATE_TYPED_TEST_SUITE_P(Soft, AnyTokenTest, SoftToken);
// The first argument becomes part of the test names, which keeps the runs of the different
// libraries apart.
INSTANTIATE_TYPED_TEST_SUITE_P(Skf, AnyTokenTest, SkfToken);
#if TOKEN_TESTS_OVER_PKCS11
INSTANTIATE_TYPED_TEST_SUITE_P(Pkcs11, AnyTokenTest, Pkcs11Token);
#endif

#if TOKEN_TESTS_OVER_PKCS11
// The token library over PKCS#11 alone.
class Pkcs11TokenTest : public AnyTokenTest<Pkcs11Token> {};

TEST_F(Pkcs11TokenTest, UnusableModuleOrLibraryFailsWithAText) {
  enrolled();
  {
    // The setting holds for this block alone, and so does TOKEN_LIBRARY in the next one. The
    // signature after both blocks shows that a failed load is not remembered.
    testing_support::ScopedSetting module("TOKEN_MODULE", dir_.file("missing.so"));
    // The text names the module and the loader's reason.
    std::string error = signWith(flat().sign, kPin, "x").error;
    // Searching backwards from position 0 can match just there, so this asks whether the text
    // starts with the expected words and path.
    EXPECT_EQ(0u, error.rfind(gbk(u"令牌模块无法加载") + ": " + dir_.file("missing.so"), 0)) << error;
    // The colon and the space between the text and the path take 2 of the 4 characters. The text
    // must be longer still, so something has to follow the path.
    EXPECT_GT(error.size(), gbk(u"令牌模块无法加载").size() + dir_.file("missing.so").size() + 4) << error;
    EXPECT_EQ(0, flat().find());
  }
  {
    testing_support::ScopedSetting library("TOKEN_LIBRARY", dir_.file("missing.so"));
    // When the token library itself cannot be loaded there is no library to give a text, so this
    // one carries a code of its own.
    EXPECT_EQ("QLCR040 " + gbk(u"令牌库无法加载"), signWith(flat().sign, kPin, "x").error);
    EXPECT_EQ(0, flat().find());
  }
  EXPECT_EQ(1, signWith(flat().sign, kPin, "x").result);
}

// The default module is p11-kit's proxy, which offers SoftHSM's tokens next
// to its trust stores; only tokens with a user PIN count.
TEST_F(Pkcs11TokenTest, ThroughTheDefaultProxyModule) {
  const std::string registration = "/usr/share/p11-kit/modules/softhsm2.module";
  if (!std::filesystem::exists(registration)) GTEST_SKIP() << "SoftHSM is not registered with p11-kit";
  // A cross build's tests (run by an emulator) find the build machine's
  // SoftHSM registered, a module of another architecture that their proxy
  // cannot load (p11-kit reads no user configuration as root).
  std::string registered;
  {
    // Takes the value of the "module:" line: 7 characters for the name, then blanks are skipped.
    std::ifstream in(registration);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("module:", 0) == 0) registered = line.substr(line.find_first_not_of(" \t", 7));
  }
  // With an error code the comparison does not throw. A path that cannot be resolved gives false,
  // which under the emulator skips the test.
  std::error_code ec;
  if (testing_support::underEmulator() && !std::filesystem::equivalent(registered, SOFTHSM2_MODULE_FILE, ec))
    GTEST_SKIP() << "p11-kit's SoftHSM is " << registered << ", not the tests' " << SOFTHSM2_MODULE_FILE;
  // Without the setting the default module is used, and the modules are loaded anew before the
  // token is made.
  testing_support::ScopedSetting module("TOKEN_MODULE", std::nullopt);
  ASSERT_TRUE(token::pkcs11::reloadModules());
  enrolled();
  // Exactly the one enrolled token: the trust stores that the proxy offers beside it must not be
  // counted.
  EXPECT_EQ(1, flat().find());
  Signed s = signWith(flat().sign, kPin, "through the proxy");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(verifies(signCert(), EVP_sha1(), "through the proxy", s.sig));
}

#endif
