// The serial number of a certificate through TokenCertField, over both token
// libraries: "serial" gives the hexadecimal digits of the number without the
// sign byte that DER puts before a first byte with its high bit set.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>

#include "testsupport/any_token_fixture.h"

using namespace testing_support;

namespace {

// A self-signed certificate with the serial number given in hexadecimal.
std::string certWithSerial(const char *hex) {
  PKey key = keyOf(makeCa().keyDer);
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  BIGNUM *bn = nullptr;
  EXPECT_GT(BN_hex2bn(&bn, hex), 0);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Serial"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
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

// Instantiated for both token libraries with the other AnyTokenTest cases.
TEST_P(AnyTokenTest, CertSerialIsTheNumberWithoutTheSignByte) {
  newToken();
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
    EXPECT_EQ(c.hex, field(cert, "serial"));
    EXPECT_EQ(c.bytes, field(cert, "serialNumber"));
  }
}

}  // namespace
