/*
 * Keeps one token record per folder, next to a lock file that guards it. Readers hold the lock
 * shared and writers hold it exclusively, and new contents go in by atomic replacement. A record
 * from load is a snapshot that may be outdated by the time it is used, so changes go through
 * update, which reads the record again under the lock and hands that copy to the callback.
 */
#include "token/softtoken/internal/token_store.h"

#include <algorithm>
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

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
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  // An iteration error ends the walk and the folders found so far are returned. They are sorted
  // because directory order is unspecified.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && platform::fileExists(recordPath(it->path().string())))
      out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool TokenStore::load(const std::string &folder, TokenRecord &r) {
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Shared)) return false;
  std::string text;
  return platform::readWholeFile(recordPath(folder), text) && parseRecord(text, r);
}

TokenStore::Update TokenStore::update(const std::string &folder,
                                      const std::function<bool(TokenRecord &)> &change) {
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return Update::ReadFailed;
  // Done under the exclusive lock, when no other writer can have a temporary file in progress.
  platform::removeStaleTemporaries(folder, kRecordFile);
  std::string text;
  TokenRecord r;
  if (!platform::readWholeFile(recordPath(folder), text) || !parseRecord(text, r)) return Update::ReadFailed;
  // The callback's false means "leave the file alone"; its edits to r are then dropped.
  if (!change(r)) return Update::Unchanged;
  return platform::replaceFileAtomically(recordPath(folder), serializeRecord(r)) ? Update::Written
                                                                                 : Update::WriteFailed;
}

bool TokenStore::create(const std::string &folder, const TokenRecord &r) {
  if (!platform::makeDirectories(folder)) return false;
  // The record is for its owner only; later replacements keep its mode.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return false;
  platform::FileLock lock;
  if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return false;
  // Checked under the lock, so of two concurrent creators only one can succeed.
  if (platform::fileExists(recordPath(folder))) return false;
  // An empty file is put in place first so that the mode is narrowed before any record contents
  // are written.
  if (!platform::replaceFileAtomically(recordPath(folder), std::string())) return false;
  fs::permissions(recordPath(folder), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec || !platform::replaceFileAtomically(recordPath(folder), serializeRecord(r))) {
    // A leftover file would make the next create fail the existence check.
    platform::removeFile(recordPath(folder));
    return false;
  }
  return true;
}

bool TokenStore::remove(const std::string &folder) {
  {
    platform::FileLock lock;
    if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return false;
    // The record goes while the lock is held, so no reader is in the middle of it. The inner scope
    // then releases the lock, since the lock file lies in the folder about to be deleted.
    if (platform::fileExists(recordPath(folder)) && !platform::removeFile(recordPath(folder))) return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return !ec;
}

}  // namespace tessel
