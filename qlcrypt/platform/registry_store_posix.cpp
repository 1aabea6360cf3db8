#include "qlcrypt/platform/registry_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/store_names.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"

namespace {

// Names inside a key folder that never clash with an escaped sub-key name,
// which cannot start with ".".
const char kValuesFile[] = ".values";
const char kLockFile[] = ".lock";
const char kMagic[8] = {'Q', 'L', 'R', 'E', 'G', '1', '\n', '\0'};

using platform::RegistryValue;

// Names are matched without regard to the case of whole ASCII characters
// (platform::asciiLowerAnsi): a trail byte in the ASCII range is part of its
// character and keeps its case.
std::string fold(const std::string &s) { return platform::asciiLowerAnsi(s); }

// Earlier versions folded every byte in the ASCII range, trail bytes too.
std::string byteFold(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<std::string> rootFolderName(HKEY root) {
  static const std::pair<HKEY, const char *> roots[] = {
      {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"}, {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_USERS, "HKEY_USERS"},
      {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};
  for (const auto &[key, name] : roots)
    if (root == key) return std::string(name);
  return std::nullopt;
}

// The names of root\subKey: the root's folder, then each sub-key name
// (split at whole-character "\"); empty parts (doubled, leading or trailing
// "\") are ignored.
std::optional<std::vector<std::string>> keyParts(HKEY root, const std::string &subKey) {
  std::optional<std::string> rootName = rootFolderName(root);
  if (!rootName) return std::nullopt;
  std::vector<std::string> parts{*rootName};
  for (std::string &p : platform::splitAnsiText(subKey, '\\'))
    if (!p.empty()) parts.push_back(std::move(p));
  return parts;
}

bool isLongName(const std::string &name) {
  return platform::escapeFileName(name).size() > platform::kMaxFileNameBytes;
}

// A sub-key name whose escaped form does not fit one file name goes by the
// digest of its folded form ("%L..."): every spelling finds the same folder.
//
// Earlier versions took the digest of the byte-folded form, so one folder
// may hold the key of a name whose trail bytes hold capitals (GBK B0 41)
// under the digest that now belongs to the same name with small letters
// (B0 61). Such a folder stays where it is and is read and written in place
// by the key its ".name" records (a folder without one, left by a writer that
// died, belongs to whoever asks); the other key, whose digest folder is thus
// taken, goes by "%M" and the same digest instead.
std::string digestFolderOf(const std::string &name) { return platform::digestFileName(fold(name)); }

std::string takenDigestFolderOf(const std::string &name) {
  std::string d = digestFolderOf(name);
  if (!d.empty()) d[1] = 'M';
  return d;
}

// Whether the digest-named folder at path is the one of the key named name.
bool recordsName(const std::string &path, const std::string &name) {
  const std::string file = platform::joinPath(path, platform::kRealNameFile);
  std::string recorded;
  if (!platform::fileExists(file)) return true;
  return platform::readWholeFile(file, recorded) && fold(recorded) == fold(name);
}

std::optional<std::string> findLongEntry(const std::string &folder, const std::string &part) {
  const std::string digest = digestFolderOf(part);
  if (digest.empty()) return std::nullopt;
  const std::string own = platform::joinPath(folder, digest);
  if (platform::isDirectory(own) && recordsName(own, part)) return own;
  const std::string old = platform::digestFileName(byteFold(part));
  if (old != digest && platform::isDirectory(platform::joinPath(folder, old)) &&
      recordsName(platform::joinPath(folder, old), part))
    return platform::joinPath(folder, old);
  const std::string taken = platform::joinPath(folder, takenDigestFolderOf(part));
  if (platform::isDirectory(taken)) return taken;
  return std::nullopt;
}

// The folder of the key named like part inside folder (ASCII case ignored):
// the exact spelling when present, else the smallest matching one; nullopt
// when none. The root's folder name is taken as it is.
std::optional<std::string> findEntry(const std::string &folder, const std::string &part, bool isRoot) {
  if (!isRoot && isLongName(part)) return findLongEntry(folder, part);
  const std::string own = isRoot ? part : platform::escapeFileName(part);
  std::string exact = platform::joinPath(folder, own);
  if (platform::isDirectory(exact)) return exact;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  const std::string want = fold(part);
  while (dirent *e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n.empty() || n[0] == '.') continue;
    std::optional<std::string> name = isRoot ? std::optional<std::string>(n) : platform::unescapeFileName(n);
    if (!name || fold(*name) != want) continue;
    if (!platform::isDirectory(platform::joinPath(folder, n))) continue;
    if (!best || n < *best) best = n;
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  return platform::joinPath(folder, *best);
}

// The folder of an existing key, or nullopt.
std::optional<std::string> openKey(HKEY root, const std::string &subKey) {
  std::string base = platform::settingPath("REGISTRY_DIR");
  auto parts = keyParts(root, subKey);
  if (base.empty() || !parts) return std::nullopt;
  std::string folder = base;
  for (size_t i = 0; i < parts->size(); ++i) {
    auto next = findEntry(folder, (*parts)[i], i == 0);
    if (!next) return std::nullopt;
    folder = *next;
  }
  return folder;
}

// Makes the folder of a sub-key named part inside folder, which findEntry
// did not find; a digest-named folder gets the real name recorded, under
// that key's lock.
std::optional<std::string> makeEntry(const std::string &folder, const std::string &part, bool isRoot) {
  const bool isLong = !isRoot && isLongName(part);
  std::string own = isRoot ? part : isLong ? digestFolderOf(part) : platform::escapeFileName(part);
  if (own.empty()) return std::nullopt;
  // The digest folder is there but holds another key (see digestFolderOf).
  if (isLong && platform::isDirectory(platform::joinPath(folder, own))) own = takenDigestFolderOf(part);
  std::string made = platform::joinPath(folder, own);
  if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
  if (!platform::isDirectory(made)) return std::nullopt;
  if (isLong) {
    platform::FileLock lock;
    if (!lock.lock(platform::joinPath(made, kLockFile), platform::FileLock::Mode::Exclusive) ||
        !platform::replaceFileAtomically(platform::joinPath(made, platform::kRealNameFile), part))
      return std::nullopt;
  }
  return made;
}

// The folder of the key, created with its missing parents. Creation runs
// under the store's lock, so two processes creating differently cased
// spellings of one key end up in the same folder.
std::optional<std::string> createKey(HKEY root, const std::string &subKey) {
  if (auto existing = openKey(root, subKey)) return existing;
  std::string base = platform::settingPath("REGISTRY_DIR");
  auto parts = keyParts(root, subKey);
  if (base.empty() || !parts) return std::nullopt;
  std::string folder = base;
  if (!platform::makeDirectories(folder)) return std::nullopt;
  platform::FileLock storeLock;
  if (!storeLock.lock(platform::joinPath(folder, kLockFile), platform::FileLock::Mode::Exclusive))
    return std::nullopt;
  for (size_t i = 0; i < parts->size(); ++i) {
    auto next = findEntry(folder, (*parts)[i], i == 0);
    if (!next) next = makeEntry(folder, (*parts)[i], i == 0);
    if (!next) return std::nullopt;
    folder = *next;
  }
  return folder;
}

void putU32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

bool getU32(const std::string &in, size_t &pos, uint32_t &v) {
  if (in.size() - pos < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

bool getBytes(const std::string &in, size_t &pos, uint32_t n, std::string &out) {
  if (in.size() - pos < n) return false;
  out.assign(in, pos, n);
  pos += n;
  return true;
}

std::string encodeValues(const std::vector<RegistryValue> &values) {
  std::string out(kMagic, sizeof kMagic);
  putU32(out, static_cast<uint32_t>(values.size()));
  for (const RegistryValue &v : values) {
    putU32(out, static_cast<uint32_t>(v.name.size()));
    out += v.name;
    putU32(out, v.type);
    putU32(out, static_cast<uint32_t>(v.data.size()));
    out += v.data;
  }
  return out;
}

bool decodeValues(const std::string &in, std::vector<RegistryValue> &values) {
  values.clear();
  if (in.size() < sizeof kMagic || in.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) return false;
  size_t pos = sizeof kMagic;
  uint32_t count = 0;
  if (!getU32(in, pos, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    RegistryValue v;
    uint32_t n = 0;
    if (!getU32(in, pos, n) || !getBytes(in, pos, n, v.name)) return false;
    if (!getU32(in, pos, v.type)) return false;
    if (!getU32(in, pos, n) || !getBytes(in, pos, n, v.data)) return false;
    values.push_back(std::move(v));
  }
  return pos == in.size();
}

// The values of a key folder: true with an empty list when the key has none.
bool readValues(const std::string &folder, std::vector<RegistryValue> &values) {
  values.clear();
  std::string file = platform::joinPath(folder, kValuesFile);
  if (!platform::fileExists(file)) return true;
  std::string bytes;
  return platform::readWholeFile(file, bytes) && decodeValues(bytes, values);
}

}  // namespace

namespace platform {

std::optional<std::vector<RegistryValue>> readRegistryKey(HKEY root, const std::string &subKey) {
  auto folder = openKey(root, subKey);
  std::vector<RegistryValue> stored;
  if (!folder || !readValues(*folder, stored)) return std::nullopt;
  return stored;
}

bool writeRegistryValues(HKEY root, const std::string &subKey, const std::vector<RegistryValue> &values) {
  auto folder = createKey(root, subKey);
  if (!folder) return false;
  FileLock lock;
  if (!lock.lock(joinPath(*folder, kLockFile), FileLock::Mode::Exclusive)) return false;
  std::vector<RegistryValue> stored;
  // A values file that cannot be read is left alone rather than overwritten.
  if (!readValues(*folder, stored)) return false;
  // Value names are matched as key names are (fold); a replaced value keeps
  // its stored spelling and place.
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < stored.size(); ++i) index.emplace(fold(stored[i].name), i);
  for (const RegistryValue &v : values) {
    auto same = index.find(fold(v.name));
    if (same != index.end()) {
      stored[same->second].type = v.type;
      stored[same->second].data = v.data;
    } else {
      index.emplace(fold(v.name), stored.size());
      stored.push_back(v);
    }
  }
  return replaceFileAtomically(joinPath(*folder, kValuesFile), encodeValues(stored));
}

}  // namespace platform
