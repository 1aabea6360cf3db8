// The store's provisioning as exports of the module itself, for test
// programs that cannot link the store (testsupport/skf/soft_provision.h).
#include "testsupport/skf/soft_provision.h"

#include "testsupport/skf/soft_state.h"

// The caller sets the reader, the serial and the first application's user PIN and tries; the rest
// of the spec keeps its defaults.
SKFSOFT_EXPORT int SKFSOFT_PROVISION_CALL SKFSOFT_CreateDevice(const char *root, const char *reader,
                                                               const char *serial, const char *userPin,
                                                               unsigned userRetries) {
  if (!root || !reader || !serial || !userPin) return 0;
  // An exception must not cross the C boundary into a separately built program, so it comes back
  // as the same 0 as an ordinary failure.
  try {
    skfsoft::DeviceSpec spec;
    spec.reader = reader;
    spec.serial = serial;
    spec.apps[0].userPin = userPin;
    spec.apps[0].userRetries = userRetries;
    return skfsoft::createDevice(root, spec) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SKFSOFT_EXPORT int SKFSOFT_PROVISION_CALL SKFSOFT_CreateReader(const char *root, const char *reader) {
  if (!root || !reader) return 0;
  try {
    return skfsoft::createReader(root, reader) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Handles still open on the key find out at their next call, when Store::update cannot read the
// device file.
SKFSOFT_EXPORT int SKFSOFT_PROVISION_CALL SKFSOFT_RemoveKey(const char *root, const char *reader) {
  if (!root || !reader) return 0;
  try {
    return skfsoft::removeKey(root, reader) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
