#include "qlcrypt/crypto/certificate.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdint>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/sm2_key.h"

namespace {

// Longest serial number of which "serial" gives the hexadecimal text.
const int kMaxSerialBytes = 1023;

std::string bytesOf(const ASN1_STRING *s) {
  if (!s || ASN1_STRING_length(s) <= 0) return std::string();
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

bool sameName(const X509_NAME *a, const X509_NAME *b) {
  int n = a ? X509_NAME_entry_count(a) : 0;
  if (n != (b ? X509_NAME_entry_count(b) : 0)) return false;
  return n == 0 || X509_NAME_cmp(a, b) == 0;
}

// Validity time by sub-field. UTCTime years of 50 and more are 19YY, below
// 50 they are 20YY (RFC 5280). A time too short for its fixed groups, or
// whose "+"/"-" zone is not exactly four characters, gives "".
std::string formatTime(const ASN1_TIME *t, const std::string &sub) {
  if (!t) return std::string();
  const std::string s = bytesOf(t);
  std::string year;
  size_t h;
  if (ASN1_STRING_type(t) == V_ASN1_UTCTIME) {
    if (s.size() < 2) return std::string();
    year = (s.compare(0, 2, "50") >= 0 ? "19" : "20") + s.substr(0, 2);
    h = 2;
  } else if (ASN1_STRING_type(t) == V_ASN1_GENERALIZEDTIME) {
    if (s.size() < 4) return std::string();
    year = s.substr(0, 4);
    h = 4;
  } else {
    return std::string();
  }
  if (s.size() < h + 8) return std::string();
  const std::string month = s.substr(h, 2), day = s.substr(h + 2, 2), hour = s.substr(h + 4, 2),
                    minute = s.substr(h + 6, 2);
  std::string second = "00";
  size_t zone = h + 8;
  if (zone < s.size() && s[zone] >= '0' && s[zone] <= '9') {
    if (s.size() < h + 10) return std::string();
    second = s.substr(h + 8, 2);
    zone = h + 10;
  }
  std::string zoneHours, zoneMinutes;
  if (zone < s.size()) {
    char c = s[zone];
    if (c == 'Z') {
      zoneHours = zoneMinutes = "00";
    } else if (c == '+' || c == '-') {
      if (s.size() != zone + 5) return std::string();
      zoneHours = s.substr(zone + 1, 2);
      zoneMinutes = s.substr(zone + 3, 2);
    }
  }
  if (sub == "year" || sub == "y" || sub == "Y") return year;
  if (sub == "month" || sub == "m" || sub == "M") return month;
  if (sub == "day" || sub == "d" || sub == "D") return day;
  if (sub == "hour" || sub == "h") return hour;
  if (sub == "minute" || sub == "min") return minute;
  if (sub == "second" || sub == "sec") return second;
  if (sub == "sloth") return zoneHours;
  if (sub == "slotm") return zoneMinutes;
  return year + month + day;
}

std::string policyIdentifiers(X509 *cert) {
  auto *policies = static_cast<CERTIFICATEPOLICIES *>(X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr));
  if (!policies) return std::string();
  std::string out;
  for (int i = 0; i < sk_POLICYINFO_num(policies); ++i) {
    const ASN1_OBJECT *id = sk_POLICYINFO_value(policies, i)->policyid;
    size_t n = id ? OBJ_length(id) : 0;
    if (n < 1 || n > 125) continue;
    out += '\x06';
    out += static_cast<char>(n);
    out.append(reinterpret_cast<const char *>(OBJ_get0_data(id)), n);
  }
  sk_POLICYINFO_pop_free(policies, POLICYINFO_free);
  return out;
}

std::string subjectKeyIdentifier(X509 *cert) {
  auto *id = static_cast<ASN1_OCTET_STRING *>(X509_get_ext_d2i(cert, NID_subject_key_identifier, nullptr, nullptr));
  std::string out = bytesOf(id);
  ASN1_OCTET_STRING_free(id);
  return out;
}

// The OCTET STRING of the first otherName of the subject alternative name.
std::string bankValue(X509 *cert) {
  auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return std::string();
  std::string out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_OTHERNAME) continue;
    const OTHERNAME *other = name->d.otherName;
    if (other && other->value && other->value->type == V_ASN1_OCTET_STRING)
      out = bytesOf(other->value->value.octet_string);
    break;
  }
  GENERAL_NAMES_free(names);
  return out;
}

struct BasicConstraints {
  BASIC_CONSTRAINTS *bc;
  explicit BasicConstraints(X509 *cert)
      : bc(cert ? static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr))
                : nullptr) {}
  ~BasicConstraints() { BASIC_CONSTRAINTS_free(bc); }
  BasicConstraints(const BasicConstraints &) = delete;
  BasicConstraints &operator=(const BasicConstraints &) = delete;
};

}  // namespace

BCertificate::BCertificate() : cert_(nullptr) {}

BCertificate::BCertificate(const std::string &der) : cert_(nullptr) { Load(der); }

BCertificate::BCertificate(const unsigned char *data, int length) : cert_(nullptr) { Load(data, length); }

BCertificate::BCertificate(const BCertificate &other) : cert_(nullptr) {
  if (other.cert_) Load(other.Dump());
}

BCertificate &BCertificate::operator=(const BCertificate &other) {
  if (this == &other) return *this;
  std::string der = other.Dump();
  bool held = other.cert_ != nullptr;
  Remove();
  if (held) Load(der);
  return *this;
}

BCertificate::~BCertificate() { Remove(); }

int BCertificate::Load(const std::string &der) {
  if (der.size() > static_cast<size_t>(INT_MAX)) {
    Remove();
    return -1;
  }
  return Load(reinterpret_cast<const unsigned char *>(der.data()), static_cast<int>(der.size()));
}

int BCertificate::Load(const unsigned char *data, int length) {
  Remove();
  if (!data || length <= 0) return -1;
  const unsigned char *p = data;
  X509 *x = d2i_X509(nullptr, &p, length < MAX_DER ? length : MAX_DER);
  if (!x) return -1;
  cert_ = x;
  der_.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(p - data));
  // OpenSSL verifies an SM2 signature on the certificate only with the
  // signer's user identity: the default one of GM/T 0009.
  if (crypto::sm2Signed(x) && !crypto::setSm2Identity(x)) {
    Remove();
    return -1;
  }
  EVP_PKEY *pkey = X509_get_pubkey(x);
  if (!pkey) {
    Remove();
    return -1;
  }
  const bool rsa = EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA;
  const std::string point = rsa ? std::string() : crypto::sm2Point(pkey);
  if (!rsa && point.empty()) {
    EVP_PKEY_free(pkey);
    return -1;
  }
  std::string publicDer = rsa ? crypto::derOf(pkey, i2d_PublicKey) : point;
  EVP_PKEY_free(pkey);
  key_.Load(publicDer, 0, rsa ? BKEY_ALG_RSA : BKEY_ALG_SM2, BKEY_TYPE_PUBLIC);
  issuer_.Load(crypto::derOf(X509_get_issuer_name(x), i2d_X509_NAME));
  subject_.Load(crypto::derOf(X509_get_subject_name(x), i2d_X509_NAME));
  return static_cast<int>(der_.size());
}

std::string BCertificate::GetField(const std::string &field, const std::string &subField) const {
  if (!cert_) return std::string();
  if (field == "version") return std::to_string(X509_get_version(cert_));
  if (field == "serialNumber") return bytesOf(X509_get0_serialNumber(cert_));
  if (field == "serial") {
    static const char hex[] = "0123456789abcdef";
    std::string raw = bytesOf(X509_get0_serialNumber(cert_)).substr(0, kMaxSerialBytes);
    std::string out;
    for (unsigned char c : raw) {
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    return out;
  }
  if (field == "beginDate") return formatTime(X509_get0_notBefore(cert_), subField);
  if (field == "endDate") return formatTime(X509_get0_notAfter(cert_), subField);
  if (field == "subject") return subField.empty() ? subject_.Dump() : subject_.GetField(subField);
  if (field == "issuer") return subField.empty() ? issuer_.Dump() : issuer_.GetField(subField);
  if (field == "bankExtension") return bankValue(cert_);
  if (field == "publicKey") return key_.Dump(0);
  if (field == "extensions") return subField == "policy" ? policyIdentifiers(cert_) : std::string();
  if (field == "subjectKeyIdentifier") return subjectKeyIdentifier(cert_);
  return std::string();
}

int BCertificate::IsCA() const {
  BasicConstraints c(cert_);
  if (!c.bc) return -1;
  return c.bc->ca ? 1 : 0;
}

int BCertificate::PathLen() const {
  BasicConstraints c(cert_);
  if (!c.bc || !c.bc->pathlen) return -1;
  int64_t v = 0;
  if (ASN1_INTEGER_get_int64(&v, c.bc->pathlen) != 1 || v < 0 || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

bool BCertificate::IsRoot() const {
  // Compared on the certificate itself, so that the answer holds also for a
  // certificate held without its names (one with a non-RSA key).
  return cert_ && sameName(X509_get_subject_name(cert_), X509_get_issuer_name(cert_));
}

bool BCertificate::SignatureCheck(const BCertificate &issuer) const {
  if (!cert_ || !issuer.cert_ || issuer.subject_ != issuer_) return false;
  auto *pkey = static_cast<EVP_PKEY *>(issuer.key_.Data());
  return pkey && X509_verify(cert_, pkey) > 0;
}

bool BCertificate::SignatureCheck(const std::string &issuerDer) const {
  BCertificate issuer(issuerDer);
  return SignatureCheck(issuer);
}

bool BCertificate::Validate(const std::string &, const std::string &, const std::string &) const {
  return IsValidate();
}

int BCertificate::Length() const { return cert_ ? static_cast<int>(der_.size()) : 0; }

void BCertificate::Remove() {
  X509_free(cert_);
  cert_ = nullptr;
  key_.Remove();
  issuer_.Remove();
  subject_.Remove();
  der_.clear();
}
