// BASNName::Load of any bytes, then every reader: values within their
// bound, the walk by position ends, and a value set into the name reads
// back from the DER it dumps.
#include "qlcrypt/crypto/asn_name.h"
#include "fuzz/fuzz_crypto.h"

namespace {

const char *const kFields[] = {"CN", "commonName", "O", "OU", "C", "SN", "serialNumber",
                               "emailAddress", "surname", "L", "2.5.4.3", "nonsense", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 2048 || size == 0) return 0;
  // The first byte picks the length of the value set later, 0 to 63 (69 gives 5); the rest is the
  // input to Load, empty when size is 1.
  const size_t valueLength = data[0] % 64;
  ++data, --size;
  BASNName name;
  if (name.Load(fuzz::bytes(data, size)) < 0) {
    FUZZ_CHECK(!name.IsValidate());
    return 0;
  }

  for (const char *field : kFields) {
    FUZZ_CHECK(name.GetField(field).size() <= BASNName::MAX_TEXT);
    // The walk starts at -1 and ends when the position comes back negative. Each step must move
    // forward and stay below Size(), so a reader that stalls fails a check instead of looping
    // forever.
    int position = -1, steps = 0;
    for (;;) {
      const int before = position;
      const std::string value = name.GetFieldEx(field, position);
      FUZZ_CHECK(value.size() <= BASNName::MAX_TEXT);
      if (position < 0) break;
      FUZZ_CHECK(position > before && position < name.Size());
      FUZZ_CHECK(++steps <= name.Size());
    }
  }
  std::string objectName, value;
  // Starting from -1, a call may only report the end or the very next position, never skip one.
  for (int position = -1; position < name.Size(); ++position) {
    const int next = name.GetObjectField(objectName, value, position);
    FUZZ_CHECK(next == -1 || next == position + 1);
    if (next >= 0) FUZZ_CHECK(value.size() <= BASNName::MAX_TEXT);
  }

  BASNName copy(name);
  FUZZ_CHECK(copy == name);
  const std::string set(valueLength, 'v');
  const int count = copy.SetField("CN", set);
  // A refused set or an empty value has no round trip to check.
  if (count > 0 && !set.empty()) {
    BASNName reread;
    FUZZ_CHECK(reread.Load(copy.Dump()) >= 0);
    FUZZ_CHECK(reread.GetField("CN") == set);
  }
  return 0;
}
