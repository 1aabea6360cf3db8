// BCertificate: one X.509 certificate held as its DER and as an OpenSSL
// certificate, with its RSA or SM2 public key and its issuer and subject
// names, and answers about it by field name.
//
// Threads: a certificate object has no lock; one thread uses it at a time.
// Distinct objects may be used from different threads at once.
#pragma once

#include <openssl/types.h>

#include <string>

#include "qlcrypt/crypto/asn_name.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API BCertificate {
 public:
  // Certificates whose DER does not fit in this many bytes are not loaded.
  static constexpr int MAX_DER = 2048;

  BCertificate();
  // Load of the DER (or of length bytes at data); an object that does not load
  // is empty.
  explicit BCertificate(const std::string &der);
  BCertificate(const unsigned char *data, int length);
  // The copy loads its own certificate from the source's DER.
  BCertificate(const BCertificate &other);
  BCertificate &operator=(const BCertificate &other);
  ~BCertificate();

  // The DER bytes are equal.
  bool operator==(const BCertificate &other) const { return der_ == other.der_; }
  // The DER bytes differ.
  bool operator!=(const BCertificate &other) const { return !(*this == other); }

  // Parses the leading DER certificate of the input (trailing bytes are
  // dropped) and returns its length; -1 when it does not parse or fit in
  // 2048 bytes (the object is then empty). An RSA key loads as 0x101, an
  // SM2 key (on the SM2 curve) as 0x106; a certificate with any other key
  // gives -1 and stays held, without key and names. BException of the key
  // load passes to the caller. A certificate signed with SM2-with-SM3
  // carries the default user identity for its signature check.
  int Load(const std::string &der);
  int Load(const unsigned char *data, int length);
  // The DER of the held certificate (empty when none).
  std::string Dump() const { return der_; }
  // The OpenSSL certificate (X509 *), or null. Owned by this object; valid
  // until it loads again, is assigned, removed or destroyed.
  X509 *Data() const { return cert_; }

  // The field's value; empty when no certificate is held or the field is
  // unknown. Fields: "version", "serialNumber" (raw bytes), "serial" (lower
  // case hex), "beginDate" and "endDate" (the sub-field picks "year"/"y"/"Y",
  // "month"/"m"/"M", "day"/"d"/"D", "hour"/"h", "minute"/"min",
  // "second"/"sec", "sloth" and "slotm" (zone hours and minutes), anything
  // else YYYYMMDD), "subject" and "issuer" (the DER, or the attribute named
  // by the sub-field), "bankExtension" (the otherName value of the subject
  // alternative name), "publicKey" (RSA: PKCS#1 DER; SM2: the uncompressed
  // point, 65 bytes; raises "key is not validate for dump" without a key),
  // "extensions" with sub-field "policy" (the
  // DER object identifiers of the policies), "subjectKeyIdentifier".
  std::string GetField(const std::string &field, const std::string &subField) const;

  // basicConstraints cA: 1 true, 0 false, -1 no decodable extension.
  int IsCA() const;
  // basicConstraints pathLenConstraint, -1 when there is none.
  int PathLen() const;
  // The subject name equals the issuer name.
  bool IsRoot() const;
  // issuer's subject is this certificate's issuer and its key verifies this
  // certificate's signature (RSA, or SM2-with-SM3 with the default user
  // identity; either key under either signature kind of the issuer).
  bool SignatureCheck(const BCertificate &issuer) const;
  bool SignatureCheck(const std::string &issuerDer) const;
  // A certificate is held; the arguments are not examined.
  bool Validate(const std::string &a, const std::string &b, const std::string &c) const;
  // A certificate is held.
  bool IsValidate() const { return cert_ != nullptr; }
  // Length of the held DER, 0 when none is held.
  int Length() const;
  // Frees the certificate, key and names; the object is empty.
  void Remove();

  // Parts of this object, valid as long as Data().
  const BKey &PublicKey() const { return key_; }
  const BASNName &Issuer() const { return issuer_; }
  const BASNName &Subject() const { return subject_; }

 private:
  BKey key_;
  BASNName issuer_;
  BASNName subject_;
  std::string der_;
  X509 *cert_;
};
