// Key objects of the software crypto: BKey, an RSA or SM2 public or private
// key held as its encoding and as a loaded OpenSSL key, and BSymKey, a
// symmetric key with its expanded key schedule.
//
// Threads: a key object has no lock; one thread uses it at a time. Distinct
// objects may be used from different threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/crypto_exception.h"

// Algorithm, key-type, mode and digest codes shared by the crypto layer.
enum : int {
  BKEY_ALG_RSA = 0x101,
  BKEY_ALG_RSA_OTHER = 0x102,   // accepted by IsValidate; nothing loads it
  BKEY_ALG_NONE = 0x10A,        // accepted by Load without loading anything
  BKEY_ALG_SM2 = 0x106,         // SM2 (GB/T 32918) on its recommended curve
  BKEY_TYPE_PUBLIC = 1,
  BKEY_TYPE_PRIVATE = 2,
  BSYM_ALG_DES = 0x201,
  BSYM_ALG_RC5 = 0x203,
  BSYM_ALG_NONE = 0x204,        // accepted by BSymKey::Load, keeps no key
  BSYM_ALG_SM4 = 0x206,         // SM4 (GB/T 32907), 16-byte key
  BSYM_MODE_CBC = 1,
  BSYM_MODE_OFB8 = 3,
  BDIGEST_MD5 = 0x301,
  BDIGEST_SHA1 = 0x302,
  BDIGEST_SM3 = 0x306,          // SM3 (GB/T 32905), 32 bytes
};

// The user identity of SM2 signatures when the caller names none (GM/T 0009).
constexpr char BSM2_DEFAULT_ID[] = "1234567812345678";
// Bytes of an SM2 public key (04 || x || y), of its private scalar, and the
// longest DER of an SM2 signature.
constexpr int BSM2_POINT_SIZE = 65;
constexpr int BSM2_SCALAR_SIZE = 32;
constexpr int BSM2_MAX_SIGNATURE = 72;
// The longest SM2 user identity: OpenSSL computes Z only for identities
// whose bit length stays below 65528 (2^16 - 1 rounded down to whole bytes).
constexpr int BSM2_MAX_ID = 8190;

// Keys longer than this many DER bytes are not loaded.
constexpr int BKEY_MAX_DER = 4096;
// Bound of the public-key encoding GetPublicKeyData produces.
constexpr int BKEY_MAX_PUBLIC_DER = 2048;

class QLCRYPT_API BKey {
 public:
  // Algorithm 0, type 0, no key.
  BKey();
  // Records alg and type; a DER longer than 1 byte is loaded
  // (Load(der, 0, 0, 0)) and its BException propagates.
  BKey(int alg, int type, const std::string &der);
  // The copy loads its own key from the source's DER; never shares it.
  BKey(const BKey &other);
  // Takes the source's algorithm and type and loads the source's Dump()
  // (an empty source raises "key is not validate for dump").
  BKey &operator=(const BKey &other);
  ~BKey();

  // RSA (0x101): loads a PKCS#1 RSAPublicKey (type 1) or RSAPrivateKey
  // (type 2) DER; the bytes must be the key's canonical encoding (what Dump
  // gives back): other encodings of it (PKCS#8, non-minimal integers or
  // lengths) are refused like malformed keys.
  // SM2 (0x106): a public key is the uncompressed point (exactly 65 bytes,
  // 04 || x || y, on the curve) or a SubjectPublicKeyInfo DER on the SM2
  // curve; a private key is the scalar (exactly 32 bytes, 1 <= d <= n - 2)
  // or a SEC1 ECPrivateKey DER on the SM2 curve (a public key in it must be
  // the scalar's). The object keeps the canonical encoding (Dump).
  // alg 0 keeps the recorded algorithm and type. Returns the number of bytes
  // that form the key (trailing bytes after a DER key are dropped), 0 for
  // 0x10A, -1 for a DER longer than 4096 bytes (nothing changes then).
  // Raises BException "public key load err", "private key load err",
  // "key type error", "key alg is not implemented", "unknown key load error".
  int Load(const std::string &der, int format, int alg, int type);
  // The loaded key, public or private by the type: RSA the PKCS#1 DER, SM2
  // the uncompressed point (65 bytes) or the SEC1 ECPrivateKey DER (named
  // curve, public key included); the argument is ignored. Raises "key is
  // not validate for dump", "key type err", "key dump err",
  // "unknown BKey Dump error".
  std::string Dump(int format = 0) const;

  // The recorded algorithm and type codes.
  int Alg() const { return alg_; }
  int Type() const { return type_; }
  // Modulus length in bytes for RSA, 32 (the scalar's length) for SM2, 0
  // without a key.
  int Length() const;
  // A key is loaded and the algorithm is 0x101, 0x102 or 0x106.
  bool IsValidate() const;
  // This key's type (1 or 2) when it and other form an RSA or an SM2 key
  // pair, else 0.
  int CheckPair(const BKey &other) const;
  // The public part (also of a private key): RSA the PKCS#1 RSAPublicKey
  // DER, SM2 the uncompressed point; empty without a key.
  std::string GetPublicKeyData() const;
  // The OpenSSL RSA key (RSA *), or null (also for an SM2 key). Owned by
  // this key; valid until the key is loaded again, assigned, removed or
  // destroyed.
  void *Key() const;
  // The OpenSSL key envelope (EVP_PKEY *; key type "SM2" for an SM2 key), or
  // null; owned and valid as Key().
  void *Data() const { return pkey_; }
  // Frees the loaded key; DER, algorithm and type stay.
  void Remove();

 private:
  void clearDer();
  int loadSm2(const std::string &der);
  int checkSm2Pair(const BKey &other) const;

  int format_;
  int alg_;
  int type_;
  std::string der_;
  void *pkey_;  // EVP_PKEY *, owned
};

class QLCRYPT_API BSymKey {
 public:
  // Bytes of the key schedule, for the largest algorithm.
  static constexpr int SCHEDULE_SIZE = 256;

  // Records alg and loads key (the result of Load is not examined: a key
  // that does not load leaves an object that holds none, IsValidate false).
  BSymKey(int alg, const std::string &key);
  // Same algorithm, then Load of the source's key string.
  BSymKey(const BSymKey &other);
  // Copies algorithm, key string and schedule (and with it whether a key is
  // held) as they are.
  BSymKey &operator=(const BSymKey &other);
  // Wipes the schedule and the key string.
  ~BSymKey();

  // DES (0x201): needs at least 8 bytes, schedules the first 8; RC5 (0x203):
  // any length, all bytes, 16 rounds; SM4 (0x206): exactly 16 bytes, which
  // the schedule holds as they are; 0x204: keeps nothing. 1 or -1. A failed
  // Load (and 0x204) leaves no key held, whatever was held before; the key
  // string of an earlier Load stays (Dump).
  int Load(const std::string &key);
  // A key is held: the last Load succeeded for DES, RC5 or SM4 and RemoveKey
  // has not run since. The cipher functions (SEEncrypt, SEDecrypt) refuse a
  // key that holds none with -1. (The schedule's last byte, which no
  // algorithm's schedule reaches, marks it; an all-zero schedule holds none.)
  bool IsValidate() const { return schedule_[SCHEDULE_SIZE - 1] != 0; }
  // The stored raw key bytes.
  std::string Dump() const { return key_; }
  // The algorithm code given at construction.
  int Alg() const { return alg_; }
  // Address of the key schedule (never null).
  void *Key() { return schedule_; }
  const void *Key() const { return schedule_; }
  // Overwrites the schedule with zeros; the key string stays, no key is
  // held any more.
  void RemoveKey();

 private:
  void clearKey();
  void store(const std::string &key);
  void setHeld();

  int alg_;
  std::string key_;
  alignas(16) unsigned char schedule_[SCHEDULE_SIZE];
};
