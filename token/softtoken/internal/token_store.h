// The on-disk store of the software token. A token is a folder under the
// TOKEN_DIR setting holding "token.dat"; "token.lock" beside it is the lock
// file. Every change is a read-modify-write under an exclusive lock and
// replaces token.dat atomically, so concurrent processes and a crash in
// the middle of a write leave either the old or the new record.
//
// The PIN is never stored: the record keeps a salt, an iteration count and
// the first half of PBKDF2-HMAC-SHA256(PIN); the second half is the key
// under which the private keys are wrapped with AES-256-GCM.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "token/softtoken/internal/ossl.h"

namespace tessel {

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
};

std::string serializeRecord(const TokenRecord &r);
// False for a damaged record, also for one whose iteration count is above
// maxStoredIterations().
bool parseRecord(const std::string &text, TokenRecord &r);

// The largest iteration count a stored record may hold: ten times the larger
// of the TOKEN_PIN_ITERATIONS setting and its default (100000), so at least
// 1000000 and at most 2^31-1. A count above it would make every PIN check
// take minutes or hours, so such a record counts as damaged.
long maxStoredIterations();

// 32 bytes verifier + 32 bytes wrapping key.
struct PinKeys {
  Secret verifier;
  Secret kek;
};
bool derivePinKeys(const std::string &pin, const std::string &salt, long iterations, PinKeys &out);
// A fresh salt and verifier for pin; kek receives the new wrapping key.
bool setPin(TokenRecord &r, const std::string &pin, Secret &kek);
bool verifierMatches(const TokenRecord &r, const PinKeys &keys);

// AES-256-GCM under kek; the token number is bound in as associated data.
bool wrapKey(const Secret &kek, const std::string &number, const Secret &plain, std::string &wrapped);
bool unwrapKey(const Secret &kek, const std::string &number, const std::string &wrapped, Secret &plain);

class TokenStore {
 public:
  // Token folders present under TOKEN_DIR, sorted by name.
  static std::vector<std::string> list();
  static std::string root();
  static std::string recordPath(const std::string &folder);
  static std::string lockPath(const std::string &folder);

  // Reads the record under a shared lock.
  static bool load(const std::string &folder, TokenRecord &r);
  // Holds the exclusive lock, reads the record, lets change alter it and writes
  // it back when change returns true. False when the record cannot be read or
  // written (change then decides nothing is kept).
  enum class Update { Unchanged, Written, ReadFailed, WriteFailed };
  static Update update(const std::string &folder, const std::function<bool(TokenRecord &)> &change);
  // Writes a new record (creation); false when the folder already holds a token.
  static bool create(const std::string &folder, const TokenRecord &r);
  static bool remove(const std::string &folder);
};

}  // namespace tessel
