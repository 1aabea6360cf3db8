// Makes the certificate fixtures of the tests with OpenSSL: a root, an
// intermediate and a leaf that chain to each other, single certificates
// with particular properties, and an SM2 hierarchy with mixed chains. Keys are fresh on every run; names, serials,
// validity times and extension values are fixed (see README.md).
//
//   qlcrypt_make_certs <output folder>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Prints the message, then whatever OpenSSL has queued on its error stack, which usually names the
// real cause. std::exit does not unwind the callers' frames, so OpenSSL objects they hold go
// unfreed, which is harmless as the process ends here.
[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "qlcrypt_make_certs: %s\n", what.c_str());
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

// Must evaluate its condition in every build: callers put the OpenSSL calls that do the work
// inside the argument, so turning this into an assert would drop those calls from a release build.
void check(bool ok, const std::string &what) {
  if (!ok) fail(what);
}

// One entry of a distinguished name. The field is a name that OpenSSL's object table knows, such
// as "CN" or "serialNumber".
struct Attr {
  const char *field;
  int type;  // an ASN.1 string type; the bytes are stored as they are
  std::string value;
};

// Everything that varies between fixtures, apart from the keys and the issuer. The plans are
// filled by position in braces, so a new field belongs at the end, or every initializer in main
// has to change with it.
struct CertPlan {
  std::vector<Attr> subject;
  std::string serialHex;
  std::string notBefore, notAfter;  // 13 characters: UTCTime, 15: GeneralizedTime
  // Extensions in OpenSSL's configuration syntax, added in this order.
  std::vector<std::pair<int, std::string>> extensions;
  // When set: a subjectAltName of an e-mail address and then an otherName
  // whose value is this OCTET STRING.
  std::string bankValue;
};

// The caller owns the key; main frees it once, however many certificates use it.
EVP_PKEY *rsaKey() {
  EVP_PKEY *k = EVP_RSA_gen(2048);
  check(k != nullptr, "RSA key generation");
  return k;
}

// Appends the attributes in the order given (position -1), each as a relative name of its own (set
// 0). A field may therefore repeat: the leaf's two OU entries stay separate and in order. The
// caller frees the result.
X509_NAME *makeName(const std::vector<Attr> &attrs) {
  X509_NAME *n = X509_NAME_new();
  for (const Attr &a : attrs)
    check(X509_NAME_add_entry_by_txt(n, a.field, a.type, reinterpret_cast<const unsigned char *>(a.value.data()),
                                     static_cast<int>(a.value.size()), -1, 0) == 1,
          std::string("name attribute ") + a.field);
  return n;
}

// OpenSSL picks the type from the text, and the second check makes sure it is the one the length
// implies. "200101000000Z" has 13 characters and becomes a UTCTime in 2020. UTCTime reads the
// years 50 to 99 as 19xx, so an end in 2099 has to be written with four digits, as
// "20991231235959Z".
void setTime(ASN1_TIME *t, const std::string &text) {
  check(ASN1_TIME_set_string(t, text.c_str()) == 1, "time " + text);
  int want = text.size() == 13 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
  check(ASN1_STRING_type(t) == want, "time type of " + text);
}

// Builds the two names by hand, then encodes them as one extension. Ownership moves inwards at
// each step: the values go to their GENERAL_NAME, and the names go to the list, so freeing the
// list at the end frees them all.
void addBankValue(X509 *x, const std::string &value) {
  GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME *mail = GENERAL_NAME_new();
  ASN1_IA5STRING *ia5 = ASN1_IA5STRING_new();
  ASN1_STRING_set(ia5, "holder@example.com", -1);
  GENERAL_NAME_set0_value(mail, GEN_EMAIL, ia5);
  sk_GENERAL_NAME_push(names, mail);

  GENERAL_NAME *other = GENERAL_NAME_new();
  ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
  // The length is passed explicitly, so the value is stored byte for byte, even if it holds a
  // zero.
  ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char *>(value.data()), static_cast<int>(value.size()));
  ASN1_TYPE *any = ASN1_TYPE_new();
  ASN1_TYPE_set(any, V_ASN1_OCTET_STRING, octets);
  // The final 1 makes OBJ_txt2obj accept the dotted number form alone. The otherName takes over
  // both the object identifier and the value, so neither is freed here.
  check(GENERAL_NAME_set0_othername(other, OBJ_txt2obj("1.3.6.1.4.1.55555.2.1", 1), any) == 1, "otherName");
  sk_GENERAL_NAME_push(names, other);
  // This encodes a copy, so the list still belongs to this function. X509V3_ADD_DEFAULT refuses an
  // extension that is already present: a plan that sets bankValue must not list a subjectAltName
  // among its extensions too.
  check(X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1, "subjectAltName");
  GENERAL_NAMES_free(names);
}

// A certificate for key, signed by issuerKey under issuer's name (itself when
// issuer is null).
X509 *makeCert(const CertPlan &s, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey) {
  // The signature covers all the other fields, so it comes last; anything changed in the
  // certificate afterwards would make it invalid. The caller owns the result and keeps ownership
  // of the issuer and both keys.
  X509 *x = X509_new();
  check(X509_set_version(x, X509_VERSION_3) == 1, "version");
  BIGNUM *bn = nullptr;
  // BN_hex2bn allocates the number because bn is null, and returns how many digits it read, 0 on
  // failure. "01A2" gives 4 and the serial 418.
  check(BN_hex2bn(&bn, s.serialHex.c_str()) > 0, "serial");
  check(BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr, "serial");
  BN_free(bn);
  X509_NAME *subject = makeName(s.subject);
  check(X509_set_subject_name(x, subject) == 1, "subject");
  // The issuer name is copied from the issuer's subject, so the two match exactly and a chain can
  // be built by name. Both setters copy, which is why the subject can be freed next.
  check(X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : subject) == 1, "issuer");
  X509_NAME_free(subject);
  setTime(X509_getm_notBefore(x), s.notBefore);
  setTime(X509_getm_notAfter(x), s.notAfter);
  // The key has to be in place before the extensions are made: the subject key identifier "hash"
  // is computed from the public key the certificate holds at that moment.
  check(X509_set_pubkey(x, key) == 1, "public key");

  X509V3_CTX ctx;
  // Tells the extension code whose data to use. "keyid:always" copies the issuer's subject key
  // identifier and fails when there is none, so an issuer of such a certificate must itself carry
  // one.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  CONF *conf = NCONF_new(nullptr);  // certificatePolicies wants a (here empty) database
  X509V3_set_nconf(&ctx, conf);
  for (const auto &e : s.extensions) {
    // The text may start with "critical,", which sets the critical flag; the rest is parsed by the
    // rules of the extension named by the NID.
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, e.first, e.second.c_str());
    check(ext != nullptr, "extension " + e.second);
    // Position -1 appends, which keeps the plan's order. The certificate stores a copy, so the
    // extension is freed here.
    check(X509_add_ext(x, ext, -1) == 1, "add extension");
    X509_EXTENSION_free(ext);
  }
  NCONF_free(conf);
  // The subjectAltName follows the listed extensions; in the leaf it is the sixth, after five from
  // the plan.
  if (!s.bankValue.empty()) addBankValue(x, s.bankValue);
  // Without an issuer key the certificate signs itself. The algorithm follows the signer, not the
  // certified key: an SM2 key certified by the RSA root gets an RSA signature with SHA-256.
  EVP_PKEY *signer = issuerKey ? issuerKey : key;
  if (EVP_PKEY_is_a(signer, "SM2")) {
    // SM2-with-SM3 under the default user identity of GM/T 0009.
    static const char id[] = "1234567812345678";
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(signer, nullptr);
    // The identity is mixed into the digest ahead of the certificate data, so it is set before
    // signing starts. A verifier must use the same one. sizeof counts the closing zero, hence the
    // minus 1, leaving 16 bytes.
    check(md && pctx && EVP_PKEY_CTX_set1_id(pctx, id, sizeof id - 1) > 0, "SM2 identity");
    // The digest context borrows pctx without owning it, so both are freed below, the borrower
    // first.
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    check(EVP_DigestSignInit(md, nullptr, EVP_sm3(), nullptr, signer) == 1, "SM2 signing");
    check(X509_sign_ctx(x, md) > 0, "signature");
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  } else {
    // X509_sign returns the size of the signature, not 1, so success is any value above 0.
    check(X509_sign(x, signer, EVP_sha256()) > 0, "signature");
  }
  return x;
}

// With a null pointer i2d_X509 allocates the buffer itself. The bytes are copied into the string
// and the buffer goes back to OpenSSL's own allocator.
std::string der(X509 *x) {
  unsigned char *p = nullptr;
  int n = i2d_X509(x, &p);
  check(n > 0, "certificate encoding");
  std::string out(reinterpret_cast<char *>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  return out;
}

std::string privateDer(EVP_PKEY *k) {
  unsigned char *p = nullptr;
  int n = i2d_PrivateKey(k, &p);  // PKCS#1 RSAPrivateKey for an RSA key, SEC1 for SM2
  check(n > 0, "key encoding");
  std::string out(reinterpret_cast<char *>(p), static_cast<size_t>(n));
  // Wipes OpenSSL's buffer before freeing it, as it holds a private key; the returned string keeps
  // its own copy.
  OPENSSL_clear_free(p, static_cast<size_t>(n));
  return out;
}

// The folder must already exist, since opening a stream does not create it. An existing file of
// that name is replaced.
void write(const std::string &folder, const std::string &name, const std::string &bytes) {
  std::string path = folder + "/" + name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a full disk is noticed. A failed open or write
  // leaves its error state set, and the one check below catches those as well.
  f.close();
  check(static_cast<bool>(f), "writing " + path);
}

// These are plain type tags without OpenSSL's MBSTRING flag, so the name code does not convert the
// bytes to another character set.
const int P = V_ASN1_PRINTABLESTRING;
const int kT61 = V_ASN1_T61STRING;  // GBK bytes, as the bank's CA writes them

}  // namespace

// Issuers are made before the certificates they sign, and nothing is written until all are
// complete. A failure while making them leaves the folder untouched; a failure while writing can
// leave a mix of new and old files, whose keys do not belong together.
int main(int argc, char **argv) {
  if (argc != 2) fail("usage: qlcrypt_make_certs <output folder>");
  const std::string out = argv[1];

  EVP_PKEY *rootKey = rsaKey();
  // pathlen:1 allows one intermediate CA between this root and a leaf. The plan stays in a
  // variable because it is used again for the second root.
  CertPlan rootPlan{{{"C", P, "CN"}, {"O", P, "Test Bank"}, {"CN", P, "Test Root CA"}},
                "01",
                "200101000000Z",
                "20991231235959Z",
                {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"},
                 {NID_key_usage, "critical,keyCertSign,cRLSign"},
                 {NID_subject_key_identifier, "hash"}},
                ""};
  X509 *root = makeCert(rootPlan, rootKey, nullptr, nullptr);

  EVP_PKEY *interKey = rsaKey();
  // pathlen:0 lets this CA issue leaves but no further CA, a limit that a later fixture breaks on
  // purpose.
  X509 *inter = makeCert(
      {{{"C", P, "CN"}, {"O", P, "Test Bank"}, {"OU", P, "Certificate Services"}, {"CN", P, "Test Issuing CA"}},
       "0100",
       "200101000000Z",
       "401231235959Z",
       {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"}},
       ""},
      interKey, root, rootKey);

  EVP_PKEY *leafKey = rsaKey();
  // The subject key identifier is a fixed 20-byte value instead of a hash, so it stays the same
  // although the key changes. The serialNumber attribute is part of the name and unrelated to the
  // certificate's serial, 01A2.
  X509 *leaf = makeCert({{{"C", P, "CN"},
                          {"O", kT61, "\xb2\xe2\xca\xd4\xd2\xf8\xd0\xd0"},
                          {"OU", P, "Payments"},
                          {"OU", kT61, "\xd6\xa7\xb8\xb6\xbd\xe1\xcb\xe3\xb2\xbf"},
                          {"serialNumber", P, "110101199001011234"},
                          {"CN", kT61, "\xd5\xc5\xc8\xfd"}},
                         "01A2",
                         "200131101500Z",
                         "301231235959Z",
                         {{NID_basic_constraints, "CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment"},
                          {NID_subject_key_identifier, "A1B2C3D4E5F60718293A4B5C6D7E8F9001020304"},
                          {NID_authority_key_identifier, "keyid:always"},
                          {NID_certificate_policies, "1.3.6.1.4.1.55555.1.1,1.3.6.1.4.1.55555.1.2"}},
                         "6222000011112222333"},
                        leafKey, inter, interKey);

  // Same name as the root, another key: names match, signatures do not.
  EVP_PKEY *otherKey = rsaKey();
  // Besides the key and the serial, the subject key identifier differs too, being a hash of the
  // key. The intermediate's authority key identifier therefore matches the first root and not this
  // one.
  rootPlan.serialHex = "02";
  X509 *root2 = makeCert(rootPlan, otherKey, nullptr, nullptr);

  // States cA false outright, while the next certificate has no basicConstraints at all; a reader
  // of certificates has to handle both cases.
  X509 *notCa = makeCert({{{"C", P, "CN"}, {"CN", P, "Self Signed Not CA"}},
                          "10",
                          "200101000000Z",
                          "301231235959Z",
                          {{NID_basic_constraints, "critical,CA:FALSE"}},
                          ""},
                         otherKey, nullptr, nullptr);
  X509 *noBc = makeCert({{{"C", P, "CN"}, {"CN", P, "Self Signed No Constraints"}},
                         "11",
                         "200101000000Z",
                         "301231235959Z",
                         {{NID_subject_key_identifier, "hash"}},
                         ""},
                        otherKey, nullptr, nullptr);
  // 300 does not fit in one byte: DER stores it as the two bytes 01 2C, which shows up a parser
  // that reads a single byte. The start time is a GeneralizedTime although its year would fit a
  // UTCTime.
  X509 *pathLen300 = makeCert({{{"C", P, "CN"}, {"CN", P, "Self Signed Path Length 300"}},
                               "12",
                               "20200101000000Z",
                               "20501231235959Z",
                               {{NID_basic_constraints, "critical,CA:TRUE,pathlen:300"}},
                               ""},
                              otherKey, nullptr, nullptr);
  // More than 2048 bytes of DER.
  X509 *big = makeCert({{{"C", P, "CN"}, {"CN", P, "Oversized"}},
                        "13",
                        "200101000000Z",
                        "301231235959Z",
                        {{NID_netscape_comment, std::string(1500, 'x')}},
                        ""},
                       otherKey, nullptr, nullptr);

  // A P-256 key is not of type SM2, so makeCert signs with it through the ordinary SHA-256 branch.
  EVP_PKEY *ecKey = EVP_EC_gen("P-256");
  check(ecKey != nullptr, "EC key generation");
  X509 *ec = makeCert({{{"C", P, "CN"}, {"CN", P, "EC Self Signed"}},
                       "14",
                       "200101000000Z",
                       "301231235959Z",
                       {{NID_basic_constraints, "critical,CA:TRUE"}},
                       ""},
                      ecKey, nullptr, nullptr);

  // An SM2 root and a user certificate it issued; an SM2 certificate issued
  // by the RSA root, an RSA certificate issued by the SM2 root.
  EVP_PKEY *sm2RootKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  EVP_PKEY *sm2UserKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  check(sm2RootKey && sm2UserKey, "SM2 key generation");
  X509 *sm2Root = makeCert({{{"C", P, "CN"}, {"O", P, "Test Bank"}, {"CN", P, "Test SM2 Root CA"}},
                            "20",
                            "200101000000Z",
                            "20991231235959Z",
                            {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"},
                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                             {NID_subject_key_identifier, "hash"}},
                            ""},
                           sm2RootKey, nullptr, nullptr);
  // Holds the same O and CN bytes and the same bank value as the RSA leaf, but a single policy.
  X509 *sm2User = makeCert({{{"C", P, "CN"},
                             {"O", kT61, "\xb2\xe2\xca\xd4\xd2\xf8\xd0\xd0"},
                             {"OU", P, "Payments"},
                             {"CN", kT61, "\xd5\xc5\xc8\xfd"}},
                            "21",
                            "200131101500Z",
                            "301231235959Z",
                            {{NID_basic_constraints, "CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature,nonRepudiation"},
                             {NID_subject_key_identifier, "0102030405060708090A0B0C0D0E0F1011121314"},
                             {NID_authority_key_identifier, "keyid:always"},
                             {NID_certificate_policies, "1.3.6.1.4.1.55555.1.1"}},
                            "6222000011112222333"},
                           sm2UserKey, sm2Root, sm2RootKey);
  X509 *sm2ByRsa = makeCert({{{"C", P, "CN"}, {"CN", P, "SM2 User Of The RSA Root"}},
                             "22",
                             "200101000000Z",
                             "301231235959Z",
                             {{NID_basic_constraints, "CA:FALSE"}},
                             ""},
                            sm2UserKey, root, rootKey);
  // Certifies the RSA leaf's key again, so leaf_key.der is the private key of this certificate as
  // well.
  X509 *rsaBySm2 = makeCert({{{"C", P, "CN"}, {"CN", P, "RSA User Of The SM2 Root"}},
                             "23",
                             "200101000000Z",
                             "301231235959Z",
                             {{NID_basic_constraints, "CA:FALSE"}},
                             ""},
                            leafKey, sm2Root, sm2RootKey);

  // Paths that openssl verify refuses: an expired leaf and one not yet
  // valid under the intermediate; an intermediate of the root whose
  // basicConstraints say cA false, with a leaf; a second intermediate under
  // the first (pathLen 0 there), with a leaf.
  auto leafPlan = [&](const std::string &cn, const std::string &serial, const std::string &from,
                      const std::string &until) {
    // These leaves carry an authority key identifier but no subject key identifier of their own,
    // so they can end a chain but could not issue a certificate planned with "keyid:always".
    return CertPlan{{{"C", P, "CN"}, {"O", P, "Test Bank"}, {"CN", P, cn}},
                    serial,
                    from,
                    until,
                    {{NID_basic_constraints, "CA:FALSE"}, {NID_authority_key_identifier, "keyid:always"}},
                    ""};
  };
  // The key usage grants certificate signing whatever the constraints say, so with "CA:FALSE" it
  // is basicConstraints alone that bars the CA.
  auto caPlan = [&](const std::string &cn, const std::string &serial, const std::string &constraints) {
    return CertPlan{{{"C", P, "CN"}, {"O", P, "Test Bank"}, {"CN", P, cn}},
                    serial,
                    "200101000000Z",
                    "401231235959Z",
                    {{NID_basic_constraints, constraints},
                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                     {NID_subject_key_identifier, "hash"},
                     {NID_authority_key_identifier, "keyid:always"}},
                    ""};
  };
  X509 *leafExpired = makeCert(leafPlan("Expired Leaf", "30", "200101000000Z", "210101000000Z"), leafKey, inter, interKey);
  // Years 2090 and 2095 need the four-digit form; a UTCTime beginning with 90 would mean 1990.
  X509 *leafFuture =
      makeCert(leafPlan("Future Leaf", "31", "20900101000000Z", "20951231235959Z"), leafKey, inter, interKey);
  X509 *interNotCa = makeCert(caPlan("Not A CA", "32", "critical,CA:FALSE"), otherKey, root, rootKey);
  // Signed with otherKey, the key that the issuer really certifies, so names and signature match
  // and the refusal comes from the issuer's cA flag.
  X509 *underNotCa =
      makeCert(leafPlan("Leaf Of Not A CA", "33", "200101000000Z", "301231235959Z"), leafKey, interNotCa, otherKey);
  // Sets no path length itself. Under the first intermediate it makes one CA where 0 are allowed,
  // and the root then has two CAs below it where its pathlen:1 allows one.
  X509 *inter2 = makeCert(caPlan("Second Issuing CA", "34", "critical,CA:TRUE"), otherKey, inter, interKey);
  X509 *underInter2 =
      makeCert(leafPlan("Leaf Of The Second CA", "35", "200101000000Z", "301231235959Z"), leafKey, inter2, otherKey);

  // The comment text, the RSA key's modulus and the signature make 1500 + 256 + 256 = 2012 bytes;
  // names, times and headers must supply the rest. This stops the run if a shorter comment or
  // smaller key loses the property.
  check(der(big).size() > 2048, "oversized certificate is not oversized");
  // The file names are what the tests can rely on. The keys otherKey and ecKey are not saved, so
  // nothing more can be signed with them after the run.
  write(out, "root.der", der(root));
  write(out, "root_key.der", privateDer(rootKey));
  write(out, "inter.der", der(inter));
  write(out, "inter_key.der", privateDer(interKey));
  write(out, "leaf.der", der(leaf));
  write(out, "leaf_key.der", privateDer(leafKey));
  write(out, "root2.der", der(root2));
  write(out, "self_not_ca.der", der(notCa));
  write(out, "self_no_bc.der", der(noBc));
  write(out, "self_pathlen300.der", der(pathLen300));
  write(out, "big.der", der(big));
  write(out, "ec_self.der", der(ec));
  write(out, "sm2_root.der", der(sm2Root));
  write(out, "sm2_root_key.der", privateDer(sm2RootKey));
  write(out, "sm2_user.der", der(sm2User));
  write(out, "sm2_user_key.der", privateDer(sm2UserKey));
  write(out, "sm2_by_rsa.der", der(sm2ByRsa));
  write(out, "rsa_by_sm2.der", der(rsaBySm2));
  write(out, "leaf_expired.der", der(leafExpired));
  write(out, "leaf_future.der", der(leafFuture));
  write(out, "inter_not_ca.der", der(interNotCa));
  write(out, "under_not_ca.der", der(underNotCa));
  write(out, "inter2.der", der(inter2));
  write(out, "under_inter2.der", der(underInter2));

  // Issued certificates hold copies of their issuer's data, not pointers to it, so the order of
  // freeing does not matter. A new fixture has to be added to this list.
  for (X509 *x : {root, inter, leaf, root2, notCa, noBc, pathLen300, big, ec, sm2Root, sm2User, sm2ByRsa, rsaBySm2,
                  leafExpired, leafFuture, interNotCa, underNotCa, inter2, underInter2})
    X509_free(x);
  // Each certificate held its own reference to its public key, so these calls drop main's single
  // reference, even for otherKey, which several certificates share.
  for (EVP_PKEY *k : {rootKey, interKey, leafKey, otherKey, ecKey, sm2RootKey, sm2UserKey}) EVP_PKEY_free(k);
  return 0;
}
