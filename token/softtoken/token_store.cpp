#include "token/softtoken/internal/token_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace tessel {
namespace {

const char kFormat[] = "tessel-token-1";
const char kRecordFile[] = "token.dat";
const char kLockFile[] = "token.lock";
const size_t kSaltBytes = 16;
const size_t kIvBytes = 12;
const size_t kTagBytes = 16;
const long kIterationHeadroom = 10;

bool parseLong(const std::string &s, long &v) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

long maxStoredIterations() {
  long base = std::strtol(platform::settingDefault("TOKEN_PIN_ITERATIONS").c_str(), nullptr, 10);
  std::optional<long> set = platform::settingInt("TOKEN_PIN_ITERATIONS");
  if (set && *set > base) base = *set;
  const long most = 0x7FFFFFFF;
  return base > most / kIterationHeadroom ? most : base * kIterationHeadroom;
}

std::string serializeRecord(const TokenRecord &r) {
  std::string out;
  auto put = [&out](const char *name, const std::string &value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  };
  put("format", kFormat);
  put("number", toHex(r.number));
  put("type", toHex(r.type));
  put("iterations", std::to_string(r.iterations));
  put("salt", toHex(r.salt));
  put("verifier", toHex(r.verifier));
  put("failures", std::to_string(r.failures));
  put("signKey", toHex(r.signKey));
  put("signCert", toHex(r.signCert));
  put("encKey", toHex(r.encKey));
  put("encCert", toHex(r.encCert));
  put("pendingKey", toHex(r.pendingKey));
  put("pendingEncKey", toHex(r.pendingEncKey));
  put("end", "1");
  return out;
}

bool parseRecord(const std::string &text, TokenRecord &r) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // every line ends with a line feed
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (fields["format"] != kFormat || fields["end"] != "1") return false;
  TokenRecord t;
  bool ok = fromHex(fields["number"], t.number) && fromHex(fields["type"], t.type) &&
            parseLong(fields["iterations"], t.iterations) && fromHex(fields["salt"], t.salt) &&
            fromHex(fields["verifier"], t.verifier) && parseLong(fields["failures"], t.failures) &&
            fromHex(fields["signKey"], t.signKey) && fromHex(fields["signCert"], t.signCert) &&
            fromHex(fields["encKey"], t.encKey) && fromHex(fields["encCert"], t.encCert) &&
            fromHex(fields["pendingKey"], t.pendingKey) &&
            fromHex(fields["pendingEncKey"], t.pendingEncKey);
  if (!ok || t.number.empty() || t.iterations <= 0 || t.iterations > maxStoredIterations() ||
      t.salt.size() != kSaltBytes || t.verifier.size() != 32)
    return false;
  r = std::move(t);
  return true;
}

bool derivePinKeys(const std::string &pin, const std::string &salt, long iterations, PinKeys &out) {
  if (iterations <= 0 || iterations > 0x7FFFFFFF) return false;
  unsigned char buf[64];
  int ok = PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                             reinterpret_cast<const unsigned char *>(salt.data()),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), sizeof buf, buf);
  if (ok == 1) {
    out.verifier.str().assign(reinterpret_cast<char *>(buf), 32);
    out.kek.str().assign(reinterpret_cast<char *>(buf) + 32, 32);
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return ok == 1;
}

bool setPin(TokenRecord &r, const std::string &pin, Secret &kek) {
  std::optional<long> iterations = platform::settingInt("TOKEN_PIN_ITERATIONS");
  if (!iterations || *iterations < 1) return false;
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(&salt[0]), static_cast<int>(salt.size())) != 1)
    return false;
  PinKeys keys;
  if (!derivePinKeys(pin, salt, *iterations, keys)) return false;
  r.salt = salt;
  r.iterations = *iterations;
  r.verifier = keys.verifier.str();
  kek = keys.kek;
  return true;
}

bool verifierMatches(const TokenRecord &r, const PinKeys &keys) {
  return r.verifier.size() == keys.verifier.size() &&
         CRYPTO_memcmp(r.verifier.data(), keys.verifier.bytes(), r.verifier.size()) == 0;
}

bool wrapKey(const Secret &kek, const std::string &number, const Secret &plain, std::string &wrapped) {
  if (kek.size() != 32 || plain.empty()) return false;
  unsigned char iv[kIvBytes];
  if (RAND_bytes(iv, sizeof iv) != 1) return false;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(kIvBytes + plain.size() + kTagBytes, '\0');
  unsigned char *o = reinterpret_cast<unsigned char *>(&out[0]);
  std::copy(iv, iv + kIvBytes, o);
  int n = 0, m = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.bytes(), iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(number.data()),
                        static_cast<int>(number.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kIvBytes, &n, plain.bytes(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kIvBytes + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + kIvBytes + plain.size()) != 1)
    return false;
  wrapped.swap(out);
  return true;
}

bool unwrapKey(const Secret &kek, const std::string &number, const std::string &wrapped, Secret &plain) {
  plain.wipe();
  if (kek.size() != 32 || wrapped.size() <= kIvBytes + kTagBytes) return false;
  const unsigned char *w = reinterpret_cast<const unsigned char *>(wrapped.data());
  size_t len = wrapped.size() - kIvBytes - kTagBytes;
  Secret out(std::string(len, '\0'));
  unsigned char *o = reinterpret_cast<unsigned char *>(&out.str()[0]);
  unsigned char tag[kTagBytes];
  std::copy(w + kIvBytes + len, w + wrapped.size(), tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0, m = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.bytes(), w) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(number.data()),
                        static_cast<int>(number.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n, w + kIvBytes, static_cast<int>(len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n, &m) != 1)
    return false;
  plain = out;
  return true;
}

std::string TokenStore::root() { return platform::settingPath("TOKEN_DIR"); }

std::string TokenStore::recordPath(const std::string &folder) { return platform::joinPath(folder, kRecordFile); }

std::string TokenStore::lockPath(const std::string &folder) { return platform::joinPath(folder, kLockFile); }

std::vector<std::string> TokenStore::list() {
  std::vector<std::string> out;
  std::string base = root();
  if (base.empty()) return out;
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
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
  platform::removeStaleTemporaries(folder, kRecordFile);
  std::string text;
  TokenRecord r;
  if (!platform::readWholeFile(recordPath(folder), text) || !parseRecord(text, r)) return Update::ReadFailed;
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
  if (platform::fileExists(recordPath(folder))) return false;
  if (!platform::replaceFileAtomically(recordPath(folder), std::string())) return false;
  fs::permissions(recordPath(folder), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec || !platform::replaceFileAtomically(recordPath(folder), serializeRecord(r))) {
    platform::removeFile(recordPath(folder));
    return false;
  }
  return true;
}

bool TokenStore::remove(const std::string &folder) {
  {
    platform::FileLock lock;
    if (!lock.lock(lockPath(folder), platform::FileLock::Mode::Exclusive)) return false;
    if (platform::fileExists(recordPath(folder)) && !platform::removeFile(recordPath(folder))) return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return !ec;
}

}  // namespace tessel
