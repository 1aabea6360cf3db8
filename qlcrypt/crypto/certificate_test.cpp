#include "qlcrypt/crypto/certificate.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "qlcrypt/crypto/cert_global.h"
#include "qlcrypt/platform/files.h"

namespace {

std::string fixture(const std::string &name) {
  std::string bytes;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name, bytes);
  return bytes;
}

// The leaf certificate with notBefore replaced by the raw time text (the
// signature no longer matches, which the field readers do not look at).
std::string withNotBefore(int type, const std::string &text) {
  std::string der = fixture("leaf.der");
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return std::string();
  ASN1_TIME *t = X509_getm_notBefore(x);
  ASN1_STRING_set(t, text.data(), static_cast<int>(text.size()));
  t->type = type;
  i2d_re_X509_tbs(x, nullptr);
  unsigned char *out = nullptr;
  int n = i2d_X509(x, &out);
  std::string result = n > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)) : std::string();
  OPENSSL_free(out);
  X509_free(x);
  return result;
}

std::string nameDer(const X509_NAME *name) {
  unsigned char *p = nullptr;
  int n = i2d_X509_NAME(name, &p);
  std::string out(reinterpret_cast<char *>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  return out;
}

class Certificate : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *f : {"root.der", "inter.der", "leaf.der"}) ASSERT_FALSE(fixture(f).empty()) << f;
  }
};

using CertificateFields = Certificate;

TEST_F(CertificateFields, OfTheLeaf) {
  BCertificate leaf(fixture("leaf.der"));
  ASSERT_TRUE(leaf.IsValidate());
  const std::string policy1("\x06\x0a\x2b\x06\x01\x04\x01\x83\xb2\x03\x01\x01", 12);
  const std::string policy2("\x06\x0a\x2b\x06\x01\x04\x01\x83\xb2\x03\x01\x02", 12);
  struct Case {
    const char *field, *sub;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"version", "", "2"},
      {"serial", "", "01a2"},
      {"serialNumber", "", "\x01\xa2"},
      {"subject", "CN", "\xd5\xc5\xc8\xfd"},  // GBK bytes as stored
      {"subject", "commonName", "\xd5\xc5\xc8\xfd"},
      {"subject", "SN", "110101199001011234"},
      {"subject", "serialNumber", "110101199001011234"},
      {"subject", "surname", ""},
      {"subject", "O", "\xb2\xe2\xca\xd4\xd2\xf8\xd0\xd0"},
      {"subject", "OU", "Payments"},  // the first of two
      {"subject", "noSuchObject", ""},
      {"issuer", "CN", "Test Issuing CA"},
      {"issuer", "OU", "Certificate Services"},
      {"beginDate", "", "20200131"},
      {"beginDate", "hour", "10"},
      {"endDate", "", "20301231"},
      {"endDate", "second", "59"},
      {"bankExtension", "", "6222000011112222333"},
      {"extensions", "policy", policy1 + policy2},
      {"extensions", "other", ""},
      {"subjectKeyIdentifier", "", "\xa1\xb2\xc3\xd4\xe5\xf6\x07\x18\x29\x3a\x4b\x5c\x6d\x7e\x8f\x90\x01\x02\x03\x04"},
      {"Version", "", ""},  // field names are case-sensitive
      {"nothing", "", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(leaf.GetField(c.field, c.sub), c.want) << c.field << "/" << c.sub;

  X509 *x = leaf.Data();
  EXPECT_EQ(leaf.GetField("subject", ""), nameDer(X509_get_subject_name(x)));
  EXPECT_EQ(leaf.GetField("issuer", ""), nameDer(X509_get_issuer_name(x)));
  EXPECT_EQ(leaf.GetField("subject", ""), leaf.Subject().Dump());

  BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, leaf.GetField("publicKey", ""));
  EXPECT_TRUE(key.IsValidate());
  EXPECT_EQ(key.Length(), 256);
  EXPECT_EQ(key.Dump(0), leaf.PublicKey().Dump(0));
}

TEST_F(CertificateFields, AbsentExtensionsAndEmptyCertificates) {
  BCertificate root(fixture("root.der"));
  EXPECT_EQ(root.GetField("bankExtension", ""), "");
  EXPECT_EQ(root.GetField("extensions", "policy"), "");
  EXPECT_EQ(root.GetField("endDate", "year"), "2099");  // GeneralizedTime
  EXPECT_EQ(BCertificate(fixture("self_not_ca.der")).GetField("subjectKeyIdentifier", ""), "");

  BCertificate empty;
  for (const char *f : {"version", "serial", "subject", "publicKey", "beginDate"}) EXPECT_EQ(empty.GetField(f, ""), "");
}

TEST(CertificateTimes, FormattingBySubField) {
  const int U = V_ASN1_UTCTIME, G = V_ASN1_GENERALIZEDTIME;
  struct Case {
    int type;
    const char *time;
    const char *sub;
    const char *want;
  };
  const std::vector<Case> cases = {
      {U, "991231235959Z", "year", "1999"},
      {U, "480101000000Z", "year", "2048"},
      {U, "490101000000Z", "year", "2049"},  // RFC 5280: below 50 is 20YY
      {U, "500101000000Z", "y", "1950"},
      {U, "200131101500Z", "", "20200131"},
      {U, "200131101500Z", "anything", "20200131"},
      {U, "200131101500Z", "Y", "2020"},
      {U, "200131101500Z", "month", "01"},
      {U, "200131101500Z", "m", "01"},
      {U, "200131101500Z", "M", "01"},
      {U, "200131101500Z", "day", "31"},
      {U, "200131101500Z", "d", "31"},
      {U, "200131101500Z", "D", "31"},
      {U, "200131101500Z", "hour", "10"},
      {U, "200131101500Z", "h", "10"},
      {U, "200131101500Z", "minute", "15"},
      {U, "200131101500Z", "min", "15"},
      {U, "200131101500Z", "second", "00"},
      {U, "200131101542Z", "sec", "42"},
      {U, "200131101500Z", "sloth", "00"},
      {U, "200131101500Z", "slotm", "00"},
      // No seconds, with an offset: the sign is not kept.
      {U, "2001311015+0800", "sloth", "08"},
      {U, "2001311015+0800", "slotm", "00"},
      {U, "2001311015+0800", "second", "00"},
      {U, "2001311015+0800", "", "20200131"},
      {U, "2001311015-0530", "sloth", "05"},
      {U, "2001311015-0530", "slotm", "30"},
      {U, "200131101559+0800", "second", "59"},
      // An offset that does not end four characters after its sign empties every answer.
      {U, "2001311015+08", "sloth", ""},
      {U, "2001311015+08", "", ""},
      {U, "2001311015+08", "year", ""},
      {U, "2001311015+080000", "day", ""},
      // No zone at all, or another character: zone parts empty, the rest as usual.
      {U, "200131101559", "sloth", ""},
      {U, "200131101559", "second", "59"},
      {U, "2001311015", "", "20200131"},
      {U, "2001311015", "second", "00"},
      {G, "20200131101530Z", "year", "2020"},
      {G, "20200131101530Z", "second", "30"},
      {G, "20200131101530Z", "", "20200131"},
      {G, "202001311015Z", "second", "00"},
      {G, "202001311015Z", "sloth", "00"},
      {G, "20200131101530.5Z", "sloth", ""},
      {G, "20200131101530.5Z", "second", "30"},
      {G, "19491231101530+0100", "year", "1949"},
      // Too short for the fixed groups, or cut inside the seconds: nothing.
      {U, "20013110", "", ""},
      {U, "200131101", "hour", ""},
      {U, "20013110155", "minute", ""},
      {G, "2020", "year", ""},
      {U, "", "", ""},
  };
  for (const auto &c : cases) {
    std::string der = withNotBefore(c.type, c.time);
    ASSERT_FALSE(der.empty()) << c.time;
    BCertificate cert(der);
    ASSERT_TRUE(cert.IsValidate()) << c.time;
    EXPECT_EQ(cert.GetField("beginDate", c.sub), c.want) << c.time << " / " << c.sub;
  }
}

TEST_F(Certificate, ConstraintsAndRoots) {
  struct Case {
    const char *file;
    int ca, pathLen;
    bool root;
  };
  const std::vector<Case> cases = {
      {"root.der", 1, 1, true},          {"inter.der", 1, 0, false},
      {"leaf.der", 0, -1, false},        {"self_not_ca.der", 0, -1, true},
      {"self_no_bc.der", -1, -1, true},  {"self_pathlen300.der", 1, 300, true},
      {"ec_self.der", 1, -1, true},
  };
  for (const auto &c : cases) {
    BCertificate cert(fixture(c.file));
    ASSERT_TRUE(cert.IsValidate()) << c.file;
    EXPECT_EQ(cert.IsCA(), c.ca) << c.file;
    EXPECT_EQ(cert.PathLen(), c.pathLen) << c.file;
    EXPECT_EQ(cert.IsRoot(), c.root) << c.file;
  }
  BCertificate empty;
  EXPECT_EQ(empty.IsCA(), -1);
  EXPECT_EQ(empty.PathLen(), -1);
  EXPECT_FALSE(empty.IsRoot());
}

TEST_F(Certificate, SignatureCheck) {
  struct Case {
    const char *cert, *issuer;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"leaf.der", "inter.der", true},
      {"inter.der", "root.der", true},
      {"root.der", "root.der", true},    // self-signed
      {"root2.der", "root2.der", true},
      {"leaf.der", "root.der", false},   // names do not match
      {"inter.der", "root2.der", false}, // names match, the key does not
      {"root.der", "root2.der", false},
      {"ec_self.der", "ec_self.der", false},  // held without an RSA key
  };
  for (const auto &c : cases) {
    BCertificate cert(fixture(c.cert)), issuer(fixture(c.issuer));
    EXPECT_EQ(cert.SignatureCheck(issuer), c.ok) << c.cert << " by " << c.issuer;
    EXPECT_EQ(cert.SignatureCheck(fixture(c.issuer)), c.ok) << c.cert << " by " << c.issuer;
  }
  BCertificate leaf(fixture("leaf.der"));
  EXPECT_FALSE(leaf.SignatureCheck(std::string("garbage")));
  EXPECT_FALSE(leaf.SignatureCheck(BCertificate()));
  EXPECT_FALSE(BCertificate().SignatureCheck(leaf));
  // A tampered certificate no longer verifies.
  BCertificate tampered(withNotBefore(V_ASN1_UTCTIME, "200131101501Z"));
  EXPECT_FALSE(tampered.SignatureCheck(fixture("inter.der")));
}

TEST_F(Certificate, LoadKeepsOnlyTheCertificate) {
  const std::string der = fixture("inter.der");
  BCertificate cert;
  EXPECT_EQ(cert.Load(der + "trailing bytes"), static_cast<int>(der.size()));
  EXPECT_EQ(cert.Length(), static_cast<int>(der.size()));
  EXPECT_EQ(cert.Dump(), der);
  EXPECT_EQ(cert.Load(reinterpret_cast<const unsigned char *>(der.data()), static_cast<int>(der.size())),
            static_cast<int>(der.size()));
  EXPECT_TRUE(cert.Validate("a", "b", "c"));

  // Bad input empties the object and never crashes.
  std::vector<std::string> bad = {"", "garbage", std::string(3000, '\x30'), fixture("big.der")};
  for (size_t cut : {1u, 4u, 100u, 500u}) bad.push_back(der.substr(0, der.size() - cut));
  for (size_t i = 0; i < bad.size(); ++i) {
    ASSERT_EQ(cert.Load(der), static_cast<int>(der.size()));
    EXPECT_EQ(cert.Load(bad[i]), -1) << "case " << i;
    EXPECT_FALSE(cert.IsValidate());
    EXPECT_FALSE(cert.Validate("a", "b", "c"));
    EXPECT_EQ(cert.Length(), 0);
    EXPECT_EQ(cert.Dump(), "");
    EXPECT_EQ(cert.GetField("version", ""), "");
  }
  EXPECT_GT(fixture("big.der").size(), 2048u);
  EXPECT_EQ(cert.Load(nullptr, 10), -1);
  EXPECT_EQ(cert.Load(reinterpret_cast<const unsigned char *>(der.data()), -1), -1);
}

// Certificates with bytes changed here and there load or fail cleanly, and
// every field of those that load can be read.
TEST_F(Certificate, CorruptedCertificatesNeverCrash) {
  const std::string leaf = fixture("leaf.der");
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char *fields[] = {"version", "serial", "serialNumber", "beginDate", "endDate", "subject", "issuer",
                          "bankExtension", "publicKey", "extensions", "subjectKeyIdentifier"};
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    std::string der = leaf;
    for (int k = 0; k < 3; ++k) der[(next() >> 8) % der.size()] = static_cast<char>(next() >> 16);
    BCertificate cert;
    try {
      if (cert.Load(der) > 0) ++loaded;
    } catch (const BException &) {
      continue;
    }
    for (const char *f : fields) {
      for (const char *sub : {"", "CN", "policy", "sloth", "year"}) {
        try {
          cert.GetField(f, sub);
        } catch (const BException &) {
        }
      }
    }
    cert.IsCA();
    cert.PathLen();
    cert.IsRoot();
    cert.SignatureCheck(cert);
  }
  EXPECT_GT(loaded, 0);
}

TEST_F(Certificate, NonRsaKeyStaysHeldWithoutKeyAndNames) {
  const std::string der = fixture("ec_self.der");
  BCertificate cert;
  EXPECT_EQ(cert.Load(der), -1);
  EXPECT_TRUE(cert.IsValidate());
  EXPECT_EQ(cert.Dump(), der);
  EXPECT_EQ(cert.GetField("version", ""), "2");
  EXPECT_EQ(cert.GetField("subject", "CN"), "");
  EXPECT_FALSE(cert.PublicKey().IsValidate());
  try {
    cert.GetField("publicKey", "");
    ADD_FAILURE() << "no exception";
  } catch (const BException &e) {
    EXPECT_STREQ(e.Text(), "key is not validate for dump");
  }
  BCertificate copy(cert);
  EXPECT_TRUE(copy.IsValidate());
  EXPECT_EQ(copy, cert);
}

TEST_F(Certificate, CopiesAndComparison) {
  BCertificate leaf(fixture("leaf.der")), root(fixture("root.der"));
  BCertificate copy(leaf);
  EXPECT_EQ(copy, leaf);
  EXPECT_NE(copy, root);
  EXPECT_NE(copy.Data(), leaf.Data());  // its own OpenSSL certificate
  EXPECT_EQ(copy.GetField("subject", "CN"), leaf.GetField("subject", "CN"));
  copy = root;
  EXPECT_EQ(copy, root);
  EXPECT_TRUE(copy.IsRoot());
  const BCertificate &self = copy;
  copy = self;
  EXPECT_EQ(copy, root);
  copy = BCertificate();
  EXPECT_FALSE(copy.IsValidate());
  EXPECT_EQ(copy, BCertificate());
}

TEST(CertGlobal, PreparedWhenTheLibraryLoads) {
  EXPECT_TRUE(CertGlobal::Initialized());
  CertGlobal later;
  EXPECT_EQ(later.Name(), "");
  CertGlobal copy(later);
  EXPECT_EQ(copy.Name(), "");
}

}  // namespace
