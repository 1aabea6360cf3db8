// The record of a software token, as token.dat holds it: one "name=value"
// line per field, byte fields in hex, numbers in decimal, between a format
// line ("format=tessel-token-1") and an end line ("end=1"), every line ended
// by a line feed. A token whose signing key is an SM2 key has the line
// "keyAlg=sm2"; a record without it (every record of an RSA token, and those
// written before SM2 keys) is an RSA token's.
//
// Encryption pairs replaced by a renewal stay for opening the envelopes made
// for them: "retiredEnc=N" and, for i from 1 (the newest) to N,
// "retiredEncKey<i>" and "retiredEncCert<i>". A record without them (every
// record written before, and one that never had a pair replaced) has none.
//
// The PIN is never stored: the record keeps a salt, an iteration count and
// the first half of PBKDF2-HMAC-SHA256(PIN); the second half is the key
// under which the private keys are wrapped (token/softtoken/internal/pin_keys.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qlcrypt/token/common/internal/ossl.h"

namespace tessel {

using token::common::KeyAlg;

// Sizes of the PIN fields of a record.
constexpr size_t kSaltBytes = 16;
constexpr size_t kVerifierBytes = 32;

// An encryption key (wrapped, as encKey) and its certificate, replaced by a
// later pair and kept for opening the envelopes made for that certificate.
struct RetiredPair {
  std::string key;
  std::string cert;
};

struct TokenRecord {
  std::string number;
  std::string type;
  long iterations = 0;
  std::string salt;
  std::string verifier;
  long failures = 0;  // consecutive wrong PINs
  // Wrapped private keys (empty when absent) and certificate DER.
  std::string signKey, signCert;
  std::string encKey, encCert;
  std::string pendingKey;     // key of the last certificate request
  std::string pendingEncKey;  // encryption key waiting for its certificate
  KeyAlg keyAlg = KeyAlg::Rsa;  // algorithm of signKey (and of its certificate)
  std::vector<RetiredPair> retiredEnc;  // newest first
};

// Makes key and certificate the encryption pair of r; the pair they replace
// goes to the front of the retired ones, unless its certificate is the new one.
void installEncryptionPair(TokenRecord &r, const std::string &key, const std::string &cert);

std::string serializeRecord(const TokenRecord &r);
// False for a damaged record, also for one whose iteration count is above
// maxStoredIterations().
bool parseRecord(const std::string &text, TokenRecord &r);

// The largest iteration count a stored record may hold: ten times the larger
// of the TOKEN_PIN_ITERATIONS setting and its default (100000), so at least
// 1000000 and at most 2^31-1. A count above it would make every PIN check
// take minutes or hours, so such a record counts as damaged.
long maxStoredIterations();

}  // namespace tessel
