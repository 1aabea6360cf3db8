#include "qlcrypt/crypto/asn_name.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/platform/files.h"

namespace {

std::string leafSubject() {
  std::string der;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/leaf.der", der);
  return BCertificate(der).GetField("subject", "");
}

// (short name, value) of every attribute, walked with GetObjectField.
std::vector<std::pair<std::string, std::string>> attributes(const BASNName &n) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string name, value;
  for (int pos = n.GetObjectField(name, value, -1); pos >= 0; pos = n.GetObjectField(name, value, pos))
    out.emplace_back(name, value);
  return out;
}

// The ASN.1 string type of each attribute and the set it belongs to.
std::vector<std::pair<int, int>> typesAndSets(const std::string &der) {
  std::vector<std::pair<int, int>> out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  X509_NAME *n = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  if (!n) return out;
  for (int i = 0; i < X509_NAME_entry_count(n); ++i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(n, i);
    out.emplace_back(ASN1_STRING_type(X509_NAME_ENTRY_get_data(e)), X509_NAME_ENTRY_set(e));
  }
  X509_NAME_free(n);
  return out;
}

TEST(BASNName, ReadsAttributesOfALoadedName) {
  const std::string der = leafSubject();
  ASSERT_FALSE(der.empty());
  BASNName name(der, false);
  ASSERT_TRUE(name.IsValidate());
  EXPECT_EQ(name.Size(), 6);
  EXPECT_EQ(name.Dump(), der);
  EXPECT_EQ(name.GetField("CN"), "\xd5\xc5\xc8\xfd");
  EXPECT_EQ(name.GetField("countryName"), "CN");
  EXPECT_EQ(name.GetField("SN"), "110101199001011234");
  EXPECT_EQ(name.GetField("L"), "");
  EXPECT_EQ(name.GetField("nonsense"), "");
  EXPECT_EQ(name.GetField(std::string("CN\0x", 4)), "");

  // GetFieldEx walks the attributes of one object.
  int pos = -1;
  EXPECT_EQ(name.GetFieldEx("OU", pos), "Payments");
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(name.GetFieldEx("organizationalUnitName", pos), "\xd6\xa7\xb8\xb6\xbd\xe1\xcb\xe3\xb2\xbf");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(name.GetFieldEx("OU", pos), "");
  EXPECT_EQ(pos, -1);
  pos = 1;
  EXPECT_EQ(name.GetFieldEx("unknown", pos), "");
  EXPECT_EQ(pos, -1);
  // Positions at or past the last attribute find nothing.
  for (int start : {5, 6, 1000, 2147483647}) {
    pos = start;
    EXPECT_EQ(name.GetFieldEx("CN", pos), "") << start;
    EXPECT_EQ(pos, -1) << start;
  }

  const std::vector<std::pair<std::string, std::string>> want = {
      {"C", "CN"},
      {"O", "\xb2\xe2\xca\xd4\xd2\xf8\xd0\xd0"},
      {"OU", "Payments"},
      {"OU", "\xd6\xa7\xb8\xb6\xbd\xe1\xcb\xe3\xb2\xbf"},
      {"SN", "110101199001011234"},  // 2.5.4.5 keeps the name callers know
      {"CN", "\xd5\xc5\xc8\xfd"},
  };
  EXPECT_EQ(attributes(name), want);
}

TEST(BASNName, GetObjectFieldPositions) {
  BASNName n;
  std::string name = "x", value = "y";
  EXPECT_EQ(n.GetObjectField(name, value, -1), -1);
  n.SetField("C", "CN");
  n.SetField("O", "Bank");
  n.SetField("CN", "Name");
  struct Case {
    int pos, result;
    const char *name, *value;
  };
  for (const Case &c : {Case{-1, 0, "C", "CN"}, Case{0, 1, "O", "Bank"}, Case{1, 2, "CN", "Name"}}) {
    EXPECT_EQ(n.GetObjectField(name, value, c.pos), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
  for (int pos : {2, 5, -2, 2147483647}) {
    EXPECT_EQ(n.GetObjectField(name, value, pos), -1) << pos;
    EXPECT_EQ(name, "CN");  // unchanged
  }
}

TEST(BASNName, SetFieldReplacesOrAppends) {
  BASNName n;
  EXPECT_FALSE(n.IsValidate());
  EXPECT_EQ(n.SetField("C", "CN"), 1);
  EXPECT_TRUE(n.IsValidate());
  EXPECT_EQ(n.SetField("OU", "First"), 2);
  EXPECT_EQ(n.SetField("CN", "Holder"), 3);
  EXPECT_EQ(n.SetField("OU", "Second"), 3);  // replaces, in place
  EXPECT_EQ(n.SetField("noSuchObject", "x"), 3);
  EXPECT_EQ(attributes(n), (std::vector<std::pair<std::string, std::string>>{
                               {"C", "CN"}, {"OU", "Second"}, {"CN", "Holder"}}));
  EXPECT_EQ(BASNName(n.Dump(), false), n);  // the DER follows every change

  n.SetDuplicate(true);
  EXPECT_EQ(n.SetField("OU", "Third"), 4);
  EXPECT_EQ(n.SetField("OU", "Third"), 5);
  int pos = -1, ous = 0;
  while (!n.GetFieldEx("OU", pos).empty()) ++ous;
  EXPECT_EQ(ous, 3);

  // "SN" and "serialNumber" name one object; the surname is another.
  BASNName s;
  s.SetField("SN", "123");
  EXPECT_EQ(s.SetField("serialNumber", "456"), 1);
  EXPECT_EQ(s.SetField("surname", "Li"), 2);
  EXPECT_EQ(attributes(s), (std::vector<std::pair<std::string, std::string>>{{"SN", "456"}, {"surname", "Li"}}));
}

TEST(BASNName, SetFieldPicksTheStringTypeByTheBytes) {
  struct Case {
    std::string value;
    int type;
  };
  const std::vector<Case> cases = {
      {"Plain Name 1", V_ASN1_PRINTABLESTRING},
      {"a@b.example", V_ASN1_IA5STRING},
      {"\xd5\xc5\xc8\xfd", V_ASN1_T61STRING},
  };
  for (const auto &c : cases) {
    BASNName n;
    ASSERT_EQ(n.SetField("CN", c.value), 1);
    EXPECT_EQ(typesAndSets(n.Dump()), (std::vector<std::pair<int, int>>{{c.type, 0}})) << c.value;
    EXPECT_EQ(n.GetField("CN"), c.value);
  }
}

TEST(BASNName, ReplacingKeepsMultiValuedSets) {
  X509_NAME *x = X509_NAME_new();
  auto add = [&](const char *f, const char *v, int set) {
    X509_NAME_add_entry_by_txt(x, f, V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char *>(v), -1, -1, set);
  };
  add("C", "CN", 0);
  add("O", "Bank", 0);
  add("OU", "Unit", -1);  // same set as O
  add("CN", "Name", 0);
  unsigned char *p = nullptr;
  int len = i2d_X509_NAME(x, &p);
  std::string der(reinterpret_cast<char *>(p), static_cast<size_t>(len));
  OPENSSL_free(p);
  X509_NAME_free(x);

  BASNName n(der, false);
  const auto before = typesAndSets(der);
  ASSERT_EQ(before[1].second, before[2].second);
  EXPECT_EQ(n.SetField("OU", "Other"), 4);
  EXPECT_EQ(typesAndSets(n.Dump()), before);
  EXPECT_EQ(n.GetField("OU"), "Other");
}

TEST(BASNName, AttributeOfAnUnknownObjectEndsTheWalk) {
  X509_NAME *x = X509_NAME_new();
  X509_NAME_add_entry_by_txt(x, "CN", V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char *>("A"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(x, "1.2.3.4.99", V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char *>("B"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(x, "O", V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char *>("C"), -1, -1, 0);
  unsigned char *p = nullptr;
  int len = i2d_X509_NAME(x, &p);
  BASNName n(std::string(reinterpret_cast<char *>(p), static_cast<size_t>(len)), false);
  OPENSSL_free(p);
  X509_NAME_free(x);
  EXPECT_EQ(n.Size(), 3);
  EXPECT_EQ(attributes(n), (std::vector<std::pair<std::string, std::string>>{{"CN", "A"}}));
  EXPECT_EQ(n.GetField("O"), "C");
}

TEST(BASNName, EncodingsOverTheLimit) {
  BASNName n;
  ASSERT_EQ(n.SetField("CN", std::string(400, 'a')), 1);
  const std::string kept = n.Dump();
  // The name grows past 512 bytes: refused, the previous DER stays, the change stays in the name.
  EXPECT_EQ(n.SetField("O", std::string(200, 'b')), -1);
  EXPECT_EQ(n.Dump(), kept);
  EXPECT_EQ(n.Size(), 2);
  EXPECT_EQ(n.GetField("O"), std::string(200, 'b'));

  // Values are read back at most 511 bytes long; GetObjectField keeps 512.
  struct Case {
    size_t length, got, gotObject;
  };
  for (const Case &c : {Case{511, 511, 511}, Case{512, 511, 512}, Case{513, 511, 511}, Case{600, 511, 511}}) {
    BASNName big;
    big.SetField("CN", std::string(c.length, 'v'));
    EXPECT_EQ(big.GetField("CN").size(), c.got) << c.length;
    std::string name, value;
    EXPECT_EQ(big.GetObjectField(name, value, -1), 0);
    EXPECT_EQ(value.size(), c.gotObject) << c.length;
  }
}

TEST(BASNName, LoadAndCompare) {
  const std::string der = leafSubject();
  BASNName n;
  EXPECT_EQ(n.Load(der + "xyz"), static_cast<int>(der.size()));
  EXPECT_EQ(n.Dump(), der + "xyz");  // the whole input is kept
  for (const std::string &bad : {std::string(), std::string("garbage"), der.substr(0, der.size() - 1),
                                 std::string(600, '\x30')}) {
    EXPECT_EQ(n.Load(bad), -1);
    EXPECT_FALSE(n.IsValidate());
    EXPECT_EQ(n.Dump(), "");
    EXPECT_EQ(n.Size(), 0);
  }

  BASNName empty1, empty2, a, b, c;
  EXPECT_TRUE(empty1 == empty2);
  a.SetField("CN", "Holder");
  b.SetField("CN", "HOLDER");  // compared in OpenSSL's canonical form
  c.SetField("CN", "Other");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a != empty1);
  c.SetField("C", "CN");
  EXPECT_FALSE(BASNName(c) == a);

  // Copies are independent and carry the duplicate flag of their source.
  BASNName dup(true);
  dup.SetField("OU", "x");
  BASNName copy(dup, false);
  EXPECT_EQ(copy.SetField("OU", "y"), 2);
  BASNName assigned;
  assigned = a;
  assigned.SetField("CN", "Changed");
  EXPECT_EQ(a.GetField("CN"), "Holder");
  const BASNName &self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetField("CN"), "Changed");
}

}  // namespace
