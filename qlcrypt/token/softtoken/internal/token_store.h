// The on-disk store of the software token. A token is a folder under the
// TOKEN_DIR setting holding "token.dat" (token/softtoken/internal/record.h);
// "token.lock" beside it is the lock file. Every change is a
// read-modify-write under an exclusive lock and replaces token.dat
// atomically, so concurrent processes and a crash in the middle of a write
// leave either the old or the new record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qlcrypt/token/softtoken/internal/record.h"

namespace tessel {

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
