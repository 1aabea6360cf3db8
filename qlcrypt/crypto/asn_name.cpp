#include "qlcrypt/crypto/asn_name.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>

#include "qlcrypt/crypto/internal/ossl.h"

namespace {

// The object of a field name: short name first, then long name. OpenSSL
// gives "SN" to the surname; here it names 2.5.4.5, as it always has for
// the callers of this library (the surname stays reachable as "surname").
int fieldNid(const std::string &field) {
  if (field.empty() || field.find('\0') != std::string::npos) return NID_undef;
  if (field == "SN" || field == "serialNumber") return NID_serialNumber;
  int nid = OBJ_sn2nid(field.c_str());
  if (nid == NID_undef) nid = OBJ_ln2nid(field.c_str());
  return nid;
}

std::string entryValue(const X509_NAME_ENTRY *entry, int limit) {
  const ASN1_STRING *data = X509_NAME_ENTRY_get_data(entry);
  if (!data) return std::string();
  int n = ASN1_STRING_length(data);
  if (n > limit) n = limit;
  if (n <= 0) return std::string();
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(data)), static_cast<size_t>(n));
}

std::string encode(const X509_NAME *name) { return crypto::derOf(name, i2d_X509_NAME); }

X509_NAME_ENTRY *makeEntry(int nid, const std::string &value) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(value.data());
  int len = static_cast<int>(value.size());
  return X509_NAME_ENTRY_create_by_NID(nullptr, nid, ASN1_PRINTABLE_type(bytes, len), bytes, len);
}

// A copy of name with the value of the attribute at index replaced; every
// attribute keeps its place in its multi-valued set. Null on failure.
X509_NAME *withReplacedValue(const X509_NAME *name, int index, int nid, const std::string &value) {
  X509_NAME *out = X509_NAME_new();
  if (!out) return nullptr;
  int count = X509_NAME_entry_count(name);
  int prevSet = -1;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY *src = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(src);
    X509_NAME_ENTRY *made = i == index ? makeEntry(nid, value) : nullptr;
    bool ok = (i != index || made) &&
              X509_NAME_add_entry(out, made ? made : src, -1, (i > 0 && set == prevSet) ? -1 : 0) == 1;
    X509_NAME_ENTRY_free(made);
    if (!ok) {
      X509_NAME_free(out);
      return nullptr;
    }
    prevSet = set;
  }
  return out;
}

}  // namespace

BASNName::BASNName(bool duplicate) : duplicate_(duplicate), name_(nullptr) {}

BASNName::BASNName(const std::string &der, bool duplicate) : duplicate_(duplicate), name_(nullptr) { Load(der); }

BASNName::BASNName(const BASNName &other, bool duplicate) : duplicate_(duplicate), name_(nullptr) { Copy(other); }

BASNName::BASNName(const BASNName &other)
    : der_(other.der_), duplicate_(other.duplicate_), name_(other.name_ ? X509_NAME_dup(other.name_) : nullptr) {}

BASNName &BASNName::operator=(const BASNName &other) {
  if (this != &other) Copy(other);
  return *this;
}

BASNName::~BASNName() { Remove(); }

void BASNName::Copy(const BASNName &other) {
  if (this == &other) return;
  std::string der = other.Dump();
  Remove();
  duplicate_ = other.duplicate_;
  Load(der);
}

bool BASNName::operator==(const BASNName &other) const {
  int n = Size();
  if (n != other.Size()) return false;
  if (n == 0) return true;
  return X509_NAME_cmp(name_, other.name_) == 0;
}

int BASNName::Load(const std::string &der) {
  Remove();
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return -1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  name_ = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  if (!name_) return -1;
  der_ = der;
  return i2d_X509_NAME(name_, nullptr);
}

std::string BASNName::GetField(const std::string &field) const {
  int position = -1;
  return GetFieldEx(field, position);
}

std::string BASNName::GetFieldEx(const std::string &field, int &position) const {
  int nid = fieldNid(field);
  // No attribute follows the last index; OpenSSL's search would step its
  // position past INT_MAX for the largest one.
  int index =
      name_ && nid != NID_undef && position < Size() ? X509_NAME_get_index_by_NID(name_, nid, position) : -1;
  if (index < 0) {
    position = -1;
    return std::string();
  }
  position = index;
  return entryValue(X509_NAME_get_entry(name_, index), MAX_TEXT);
}

int BASNName::GetObjectField(std::string &name, std::string &value, int position) const {
  if (!name_ || position < -1 || position >= Size() - 1) return -1;
  const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name_, position + 1);
  if (!entry) return -1;
  int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
  if (nid == NID_undef) return -1;
  const char *sn = nid == NID_serialNumber ? "SN" : nid == NID_surname ? LN_surname : OBJ_nid2sn(nid);
  if (!sn) return -1;
  const ASN1_STRING *data = X509_NAME_ENTRY_get_data(entry);
  int length = data ? ASN1_STRING_length(data) : 0;
  name = sn;
  value = entryValue(entry, length >= MAX_DER + 1 ? MAX_TEXT : length);
  return position + 1;
}

int BASNName::SetField(const std::string &field, const std::string &value) {
  if (!name_) {
    name_ = X509_NAME_new();
    if (!name_) return -1;
  }
  int nid = fieldNid(field);
  if (nid == NID_undef) return Size();
  if (value.size() > static_cast<size_t>(INT_MAX)) return -1;
  int existing = duplicate_ ? -1 : X509_NAME_get_index_by_NID(name_, nid, -1);
  if (existing < 0) {
    X509_NAME_ENTRY *entry = makeEntry(nid, value);
    if (!entry) return -1;
    int ok = X509_NAME_add_entry(name_, entry, X509_NAME_entry_count(name_), 0);
    X509_NAME_ENTRY_free(entry);
    if (ok != 1) return -1;
  } else {
    X509_NAME *replaced = withReplacedValue(name_, existing, nid, value);
    if (!replaced) return -1;
    X509_NAME_free(name_);
    name_ = replaced;
  }
  int length = i2d_X509_NAME(name_, nullptr);
  if (length <= 0 || length > MAX_DER) return -1;
  der_ = encode(name_);
  return Size();
}

int BASNName::Size() const { return name_ ? X509_NAME_entry_count(name_) : 0; }

void BASNName::Remove() {
  der_.clear();
  X509_NAME_free(name_);
  name_ = nullptr;
}
