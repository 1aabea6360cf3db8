/*
 * Keeps each token in a folder of its own, with a record file and a lock file beside it. Loading
 * takes the lock shared; updating, creating and removing take it exclusively. An update holds the
 * lock from reading to replacing, so its callback works on the latest record and no other change
 * through the store comes in between. Listing takes no lock and looks only for the record file, so
 * a listed folder may still fail to load.
 */
#include "qlcrypt/token/softtoken/internal/token_store.h"

#include <algorithm>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"

namespace tessel {
namespace {

const char kRecordFile[] = "token.dat";
const char kLockFile[] = "token.lock";

}  // namespace

std::string TokenStore::root() { return platform::settingPath("TOKEN_DIR"); }

std::string TokenStore::recordPath(const std::string &folder) { return platform::joinPath(folder, kRecordFile); }

std::string TokenStore::lockPath(const std::string &folder) { return platform::joinPath(folder, kLockFile); }

std::vector<std::string> TokenStore::list() {
  std::vector<std::string> out;
  std::string base = root();
  if (base.empty()) return out;
  for (const std::string &name : platform::listDirectory(base)) {
    std::string folder = platform::joinPath(base, name);
    if (platform::isDirectory(folder) && platform::fileExists(recordPath(folder))) out.push_back(folder);
  }
  // Sorting makes the order independent of the directory's own. It compares text, so a folder "10"
  // comes before "9".
  std::sort(out.begin(), out.end());
  return out;
}

bool TokenStore::load(const std::string &folder, TokenRecord &r) {
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Shared)) return false;
  std::string text;
  return platform::readWholeFile(recordPath(folder), text) && parseRecord(text, r);
}

// ReadFailed also covers a lock that was not obtained; in both cases the callback has not run.
// When the callback returns false, its edits are discarded with the local record and the file is
// not touched.
TokenStore::Update TokenStore::update(const std::string &folder,
                                      const std::function<bool(TokenRecord &)> &change) {
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return Update::ReadFailed;
  std::string text;
  TokenRecord r;
  if (!platform::readWholeFile(recordPath(folder), text) || !parseRecord(text, r)) return Update::ReadFailed;
  if (!change(r)) return Update::Unchanged;
  return platform::replaceFileAtomically(recordPath(folder), serializeRecord(r)) ? Update::Written
                                                                                 : Update::WriteFailed;
}

bool TokenStore::create(const std::string &folder, const TokenRecord &r) {
  if (!platform::makeDirectories(folder)) return false;
  // The token is for its owner only; later replacements keep the record's
  // mode (POSIX) or inherit the folder's owner-only access (Windows).
  if (!platform::makeOwnerOnly(folder)) return false;
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return false;
  // Checked under the lock, so of two callers creating the same token only one gets past this
  // line.
  if (platform::fileExists(recordPath(folder))) return false;
  // An empty file is put in place first, so that access is narrowed before any key material is
  // written to it.
  if (!platform::replaceFileAtomically(recordPath(folder), std::string())) return false;
  if (!platform::makeOwnerOnly(recordPath(folder)) ||
      !platform::replaceFileAtomically(recordPath(folder), serializeRecord(r))) {
    // The record did not exist before this call, so no earlier token is lost. Left behind, the
    // file would be listed as a token and make the next create fail.
    platform::removeFile(recordPath(folder));
    return false;
  }
  return true;
}

bool TokenStore::remove(const std::string &folder) {
  {
    // The lock file lies inside the folder, so this block ends, and the lock with it, before the
    // tree is removed. Deleting the record first means that even if removeTree fails, the token
    // can no longer be loaded or listed.
    platform::FileLock lock;
    if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return false;
    if (platform::fileExists(recordPath(folder)) && !platform::removeFile(recordPath(folder))) return false;
  }
  return platform::removeTree(folder);
}

}  // namespace tessel
