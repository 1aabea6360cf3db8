/*
 * Keeps each software key as one text file, "device", in a folder named after its reader, beside a
 * "lock" file. serializeDevice and parseDevice turn a Device into lines of hex and back;
 * Store::read and Store::update do their file work under the lock, and update hands the parsed
 * record to a callback and replaces the file if asked. Each application has one random key,
 * wrapped under both its admin and its user PIN. checkPin and setPin change only the record in
 * memory, so within an update their effect lasts only if the callback sets write.
 */
#include "testsupport/skf/soft_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <sstream>

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"

namespace skfsoft {
namespace {

using token::common::fromHex;
using token::common::toHex;

// parseDevice refuses a record that opens with another value, so changing this shuts out the
// devices already stored.
const char kFormat[] = "skfsoft-device-1";

// Empty when the generator fails, so callers must test the size before they use the result.
std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(&out[0]), static_cast<int>(n)) != 1) return std::string();
  return out;
}

// Lines "key=hex(value)"; names inside keys in hex as well.
class Writer {
 public:
  // Hex keeps line breaks and '=' in a value from upsetting the line format. Numbers go in as
  // decimal text first: 10 becomes "10" and is stored as 3130.
  void put(const std::string &key, const std::string &value) { out_ << key << '=' << toHex(value) << '\n'; }
  void num(const std::string &key, unsigned long v) { put(key, std::to_string(v)); }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

void putPin(Writer &w, const std::string &prefix, const Pin &p) {
  w.put(prefix + ".salt", p.salt);
  w.put(prefix + ".verifier", p.verifier);
  w.put(prefix + ".key", p.wrappedAppKey);
  w.num(prefix + ".max", p.maxRetries);
  w.num(prefix + ".remaining", p.remaining);
  w.num(prefix + ".default", p.isDefault ? 1 : 0);
}

// At most nine digits, so the value fits a 32-bit unsigned long and stoul cannot overflow:
// 999999999 passes, 1000000000 is refused.
bool toNumber(const std::string &s, unsigned long &v) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  v = std::stoul(s);
  return true;
}

// One field of a key whose names were split off; false for an unknown one.
bool setPinField(Pin &p, const std::string &field, const std::string &v) {
  // A number that does not parse falls through to the last else and is refused like an unknown
  // field.
  unsigned long n = 0;
  if (field == "salt") p.salt = v;
  else if (field == "verifier") p.verifier = v;
  else if (field == "key") p.wrappedAppKey = v;
  else if (field == "max" && toNumber(v, n)) p.maxRetries = static_cast<uint32_t>(n);
  else if (field == "remaining" && toNumber(v, n)) p.remaining = static_cast<uint32_t>(n);
  else if (field == "default" && toNumber(v, n)) p.isDefault = n != 0;
  else return false;
  return true;
}

bool setContainerField(Container &c, const std::string &field, const std::string &v) {
  unsigned long n = 0;
  if (field == "type" && toNumber(v, n) && n <= CONTAINER_TYPE_ECC) c.type = static_cast<SKF_ULONG>(n);
  else if (field == "signPub") c.signPub = v;
  else if (field == "signPriv") c.signPriv = v;
  else if (field == "encPub") c.encPub = v;
  else if (field == "encPriv") c.encPriv = v;
  else if (field == "signCert") c.signCert = v;
  else if (field == "encCert") c.encCert = v;
  else return false;
  return true;
}

// "app.41.user.salt" gives app, 41, user and salt; a key without dots gives itself as the one
// part. Names are in hex, so a dot inside a name cannot add parts.
std::vector<std::string> split(const std::string &key) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t dot; (dot = key.find('.', at)) != std::string::npos; at = dot + 1) parts.push_back(key.substr(at, dot - at));
  parts.push_back(key.substr(at));
  return parts;
}

}  // namespace

std::string serializeDevice(const Device &d) {
  Writer w;
  w.put("format", kFormat);
  w.put("id", d.id);
  w.put("serial", d.serial);
  w.put("label", d.label);
  w.put("manufacturer", d.manufacturer);
  w.put("issuer", d.issuer);
  w.num("table0006", d.table0006 ? 1 : 0);
  for (const auto &[name, app] : d.apps) {
    const std::string a = "app." + toHex(name);
    w.num(a + ".iterations", static_cast<unsigned long>(app.iterations));
    putPin(w, a + ".admin", app.admin);
    putPin(w, a + ".user", app.user);
    for (const auto &[cname, c] : app.containers) {
      const std::string p = a + ".con." + toHex(cname);
      w.num(p + ".type", c.type);
      w.put(p + ".signPub", c.signPub);
      w.put(p + ".signPriv", c.signPriv);
      w.put(p + ".encPub", c.encPub);
      w.put(p + ".encPriv", c.encPriv);
      w.put(p + ".signCert", c.signCert);
      w.put(p + ".encCert", c.encCert);
    }
  }
  // Must stay the last line: parseDevice takes a record without it as cut short, and refuses lines
  // that follow it.
  w.put("end", "1");
  return w.str();
}

// Strict on purpose: one unknown key, bad number or bad hex value refuses the whole record. A new
// field therefore has to be added here and in serializeDevice together. The result is built in d,
// so out is untouched on failure.
bool parseDevice(const std::string &text, Device &out) {
  Device d;
  std::istringstream in(text);
  std::string line;
  bool first = true, ended = false;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    std::string value;
    if (ended || eq == std::string::npos || !fromHex(line.substr(eq + 1), value)) return false;
    const std::string key = line.substr(0, eq);
    if (first) {
      if (key != "format" || value != kFormat) return false;
      first = false;
      continue;
    }
    unsigned long n = 0;
    const std::vector<std::string> parts = split(key);
    if (key == "end") ended = true;
    else if (key == "id") d.id = value;
    else if (key == "serial") d.serial = value;
    else if (key == "label") d.label = value;
    else if (key == "manufacturer") d.manufacturer = value;
    else if (key == "issuer") d.issuer = value;
    else if (key == "table0006" && toNumber(value, n)) d.table0006 = n != 0;
    else if (parts.size() >= 3 && parts[0] == "app") {
      std::string name;
      if (!fromHex(parts[1], name) || name.empty()) return false;
      // The first line that names an application creates it, and later lines fill it in; fields
      // with no line keep their defaults.
      Application &app = d.apps[name];
      if (parts.size() == 3 && parts[2] == "iterations" && toNumber(value, n) && n > 0) {
        app.iterations = static_cast<long>(n);
      } else if (parts.size() == 4 && (parts[2] == "admin" || parts[2] == "user")) {
        if (!setPinField(parts[2] == "admin" ? app.admin : app.user, parts[3], value)) return false;
      } else if (parts.size() == 5 && parts[2] == "con") {
        std::string cname;
        if (!fromHex(parts[3], cname) || cname.empty() || !setContainerField(app.containers[cname], parts[4], value))
          return false;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  if (!ended) return false;
  out = std::move(d);
  return true;
}

// Ties a wrapped application key to its device and application, so it does not unwrap under
// another. The zero byte parts the two: a 16-byte id and "APP1" give 21 bytes.
std::string bindingOf(const Device &d, const std::string &app) { return d.id + '\0' + app; }

// Uses up a try on a wrong PIN and restores the full count on a right one, then unwraps the
// application key. The caller has to get pin saved in both cases. A failed derivation costs no
// try.
SKF_ULONG checkPin(Pin &pin, long iterations, const std::string &binding, const std::string &given, Secret &appKey) {
  // Comes before the PIN is looked at, so even the right one is refused once the tries are gone.
  if (pin.remaining == 0) return SAR_PIN_LOCKED;
  tessel::PinKeys keys;
  if (!tessel::derivePinKeys(given, pin.salt, iterations, keys)) return SAR_FAIL;
  // Compares in constant time over the shorter length. The size test is needed as well: against an
  // empty stored verifier zero bytes are compared, which counts as equal.
  if (CRYPTO_memcmp(keys.verifier.bytes(), pin.verifier.data(),
                    std::min(keys.verifier.size(), pin.verifier.size())) != 0 ||
      keys.verifier.size() != pin.verifier.size()) {
    // With 2 tries left a wrong PIN gives SAR_PIN_INCORRECT and leaves 1; the next one leaves 0
    // and gives SAR_PIN_LOCKED at once.
    --pin.remaining;
    return pin.remaining == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
  }
  pin.remaining = pin.maxRetries;
  return tessel::unwrapKey(keys.kek, binding, pin.wrappedAppKey, appKey) ? SAR_OK : SAR_FAIL;
}

// Wraps the same application key under the new PIN, so whatever is sealed under that key need not
// be redone. iterations must be the count later given to checkPin, or the right PIN will not
// match. isDefault is carried over; clearing it is up to the caller.
bool setPin(Pin &pin, long iterations, const std::string &binding, const std::string &value, const Secret &appKey) {
  // Works on a copy, so a failure at any step leaves the old PIN in force.
  Pin next = pin;
  next.salt = randomBytes(16);
  tessel::PinKeys keys;
  if (next.salt.empty() || !tessel::derivePinKeys(value, next.salt, iterations, keys) ||
      !tessel::wrapKey(keys.kek, binding, appKey, next.wrappedAppKey))
    return false;
  next.verifier = keys.verifier.str();
  next.remaining = next.maxRetries;
  pin = next;
  return true;
}

Store Store::fromEnvironment() { return Store(platform::environmentVariable("SKFSOFT_DIR").value_or("")); }

std::string Store::path(const std::string &reader, const char *file) const {
  return root_ + "/" + reader + (file ? std::string("/") + file : std::string());
}

std::vector<std::string> Store::readers(bool present) const {
  std::vector<std::string> out;
  if (root_.empty()) return out;
  for (const std::string &name : platform::listDirectory(root_)) {
    if (name.empty() || name[0] == '.' || !platform::isDirectory(path(name, nullptr))) continue;
    if (!present || platform::fileExists(path(name, "device"))) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Store::readerExists(const std::string &reader) const {
  // With an empty root_, path would point at the top of the file system. The name tests hold a
  // reader to one folder directly under root_ and, like readers, leave out names that start with a
  // dot.
  if (root_.empty() || reader.empty() || reader[0] == '.' || reader.find_first_of("/\\") != std::string::npos)
    return false;
  return platform::isDirectory(path(reader, nullptr));
}

bool Store::read(const std::string &reader, Device &out) const {
  if (!readerExists(reader)) return false;
  platform::FileLock lock;
  std::string text;
  return lock.lock(path(reader, "lock"), platform::FileLock::Mode::Shared) &&
         platform::readWholeFile(path(reader, "device"), text) && parseDevice(text, out);
}

SKF_ULONG Store::update(const std::string &reader, const std::string &id,
                        const std::function<SKF_ULONG(Device &, bool &)> &change) const {
  if (!readerExists(reader)) return SAR_DEVICE_REMOVED;
  // The lock has a file of its own because a write replaces the device file, and a lock on that
  // would stay with the old one. It is exclusive from reading to writing, so two processes cannot
  // lose each other's changes.
  platform::FileLock lock;
  if (!lock.lock(path(reader, "lock"), platform::FileLock::Mode::Exclusive)) return SAR_FILEERR;
  std::string text;
  Device d;
  // An empty id accepts whatever key is in the reader; otherwise a key that has taken the place of
  // the one opened counts as removed.
  if (!platform::readWholeFile(path(reader, "device"), text) || !parseDevice(text, d) ||
      (!id.empty() && d.id != id))
    return SAR_DEVICE_REMOVED;
  bool write = false;
  const SKF_ULONG rv = change(d, write);
  // Depends on write alone, not on rv, so a callback can save a lowered count of tries and still
  // return SAR_PIN_INCORRECT.
  if (write && !platform::replaceFileAtomically(path(reader, "device"), serializeDevice(d))) return SAR_WRITEFILEERR;
  return rv;
}

bool createReader(const std::string &root, const std::string &reader) {
  return platform::makeDirectories(root + "/" + reader);
}

bool createDevice(const std::string &root, const DeviceSpec &spec) {
  if (!createReader(root, spec.reader)) return false;
  Device d;
  // A new id for each key made: handles open on the key it replaces in this reader then get
  // SAR_DEVICE_REMOVED. It must be set before bindingOf is called below.
  d.id = randomBytes(16);
  d.serial = spec.serial;
  d.label = spec.label;
  d.manufacturer = spec.manufacturer;
  d.issuer = spec.issuer;
  d.table0006 = spec.table0006;
  for (const AppSpec &a : spec.apps) {
    Application app;
    app.iterations = a.iterations;
    app.admin.maxRetries = a.adminRetries;
    app.user.maxRetries = a.userRetries;
    // One key for both PINs, so either login opens the same application key.
    Secret appKey(randomBytes(32));
    const std::string binding = bindingOf(d, a.name);
    if (appKey.size() != 32 || !setPin(app.admin, a.iterations, binding, a.adminPin, appKey) ||
        !setPin(app.user, a.iterations, binding, a.userPin, appKey))
      return false;
    d.apps[a.name] = app;
  }
  const std::string folder = root + "/" + spec.reader;
  platform::FileLock lock;
  return lock.lock(folder + "/lock", platform::FileLock::Mode::Exclusive) &&
         platform::replaceFileAtomically(folder + "/device", serializeDevice(d));
}

// Leaves the folder and its lock file, so readers(false) still lists the reader while
// readers(true) does not.
bool removeKey(const std::string &root, const std::string &reader) {
  return platform::removeFile(root + "/" + reader + "/device");
}

}  // namespace skfsoft
