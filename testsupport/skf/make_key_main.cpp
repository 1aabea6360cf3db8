// Puts a personalised key of the software SKF module into a reader of its
// store, as a maker's personalisation does: one application, the user PIN
// given, ten tries, the admin PIN 12345678, no container. For scripts (the
// demo); the tests call the store or the module's exports.
//   skfsoft_make_key <store folder> <reader> <serial number> <user PIN>
#include <cstdio>

#include "testsupport/skf/soft_store.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: skfsoft_make_key <store folder> <reader> <serial number> <user PIN>\n");
    return 2;
  }
  skfsoft::DeviceSpec spec;
  spec.reader = argv[2];
  spec.serial = argv[3];
  spec.apps[0].userPin = argv[4];
  spec.apps[0].userRetries = 10;
  if (!skfsoft::createDevice(argv[1], spec)) {
    std::fprintf(stderr, "skfsoft_make_key: no key made in %s/%s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
