// The store of the software SKF module: a folder (SKFSOFT_DIR) whose
// sub-folders are card readers; a reader holds a key when it has a file
// "device", the whole key in one record: its identity and texts, its
// applications with their PINs and retry counters, and their containers.
// Every change is a read, change and atomic replacement of that file under
// an exclusive lock on the reader's "lock" file, so that several processes
// share the store. Removing "device" (or the reader's folder) pulls the key
// out; a reader folder without it is a card reader with no key.
//
// No secret is kept in the clear. Each application has a random key under
// which its private keys are sealed (AES-256-GCM, bound to the device and
// application); that key is kept wrapped twice, under a key derived from the
// user PIN and under one derived from the admin PIN (PBKDF2-HMAC-SHA256 with
// a salt of its own; the other half of the derived bytes is the PIN's
// verifier). So a login opens the keys, a PIN change re-wraps the
// application key, and an unblock by the admin sets the user PIN anew
// without losing the keys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/token/skf/internal/skf_api.h"

namespace skfsoft {

using platform::Secret;

struct Pin {
  std::string salt, verifier, wrappedAppKey;
  uint32_t maxRetries = 0, remaining = 0;
  bool isDefault = true;
};

// Public keys as SubjectPublicKeyInfo DER, private keys sealed under the
// application key, certificates as DER; empty when absent.
struct Container {
  SKF_ULONG type = CONTAINER_TYPE_NONE;
  std::string signPub, signPriv, encPub, encPriv, signCert, encCert;
};

struct Application {
  long iterations = 4096;
  Pin admin, user;
  std::map<std::string, Container> containers;
};

struct Device {
  std::string id;  // random, changes when the key is replaced
  std::string serial, label, manufacturer, issuer;
  // The SM2 identifiers the device announces: GM/T 0016's table, or GM/T 0006's.
  bool table0006 = false;
  std::map<std::string, Application> apps;
};

std::string serializeDevice(const Device &d);
bool parseDevice(const std::string &text, Device &d);

// The PIN checks of an application. checkPin counts a wrong PIN down (locked
// at zero; a right one resets the count) and opens the application key.
SKF_ULONG checkPin(Pin &pin, long iterations, const std::string &binding, const std::string &given, Secret &appKey);
bool setPin(Pin &pin, long iterations, const std::string &binding, const std::string &value, const Secret &appKey);
// What binds an application's sealed keys to it.
std::string bindingOf(const Device &d, const std::string &app);

class Store {
 public:
  explicit Store(std::string root) : root_(std::move(root)) {}
  // The store of the SKFSOFT_DIR setting; empty root when it is not set.
  static Store fromEnvironment();
  const std::string &root() const { return root_; }

  // The readers, sorted; only those holding a key when present is true.
  std::vector<std::string> readers(bool present) const;
  bool readerExists(const std::string &reader) const;
  // The reader's key; false when none is there (or it cannot be read).
  bool read(const std::string &reader, Device &out) const;
  // Reads, changes and writes back the key under the exclusive lock; the
  // change's code is returned, and the file written only when it is SAR_OK
  // and write is set. SAR_DEVICE_REMOVED when no key is there, or when id is
  // given and the key there is another.
  SKF_ULONG update(const std::string &reader, const std::string &id,
                   const std::function<SKF_ULONG(Device &, bool &write)> &change) const;

 private:
  std::string path(const std::string &reader, const char *file) const;
  std::string root_;
};

// Provisioning for the tests, as a maker's personalisation would do it.
struct AppSpec {
  std::string name = "QLCRYPT";
  std::string adminPin = "12345678", userPin = "123456";
  uint32_t adminRetries = 10, userRetries = 6;
  long iterations = 4096;
};
struct DeviceSpec {
  std::string reader, serial;
  std::string label = "SKFSOFT KEY", manufacturer = "qlcrypt tests", issuer = "qlcrypt tests";
  bool table0006 = false;
  std::vector<AppSpec> apps{AppSpec{}};
};
// A reader (made when missing) with a fresh key in it, replacing any key there.
bool createDevice(const std::string &root, const DeviceSpec &spec);
// A card reader with no key.
bool createReader(const std::string &root, const std::string &reader);
// Pulls the key out of the reader (the reader stays).
bool removeKey(const std::string &root, const std::string &reader);

}  // namespace skfsoft
