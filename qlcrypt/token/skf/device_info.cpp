/*
 * Turns the raw DEVINFO bytes a module filled in into a DeviceInfo with trimmed texts, and decides
 * from the bytes themselves which width the capability masks have.
 */
#include "qlcrypt/token/skf/internal/device_info.h"

#include <cstdint>
#include <cstring>

namespace token::skf {

std::string fieldText(const char *field, size_t size) {
  size_t n = 0;
  while (n < size && field[n]) ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

DeviceInfo readDeviceInfo(const DevInfoBuffer &buffer) {
  const DEVINFO &d = buffer.info;
  DeviceInfo out;
  out.version = d.Version;
  out.manufacturer = fieldText(d.Manufacturer, sizeof d.Manufacturer);
  out.issuer = fieldText(d.Issuer, sizeof d.Issuer);
  out.label = fieldText(d.Label, sizeof d.Label);
  out.serial = fieldText(d.SerialNumber, sizeof d.SerialNumber);
  // The masks at 4-byte steps, and as they would sit at 8-byte steps (the
  // low halves, little-endian, the high halves zero).
  const unsigned char *caps = buffer.bytes + offsetof(DEVINFO, AlgSymCap);
  SKF_ULONG narrow[3], wide[6];
  std::memcpy(narrow, caps, sizeof narrow);
  std::memcpy(wide, caps, sizeof wide);
  // Masks A, B, C at 8-byte steps read as the words A 0 B 0 C 0, so A is in word 0, B in 2 and C
  // in 4. A zero hash mask (word 4) does not prevent the match.
  const bool looksWide = narrow[0] != 0 && narrow[1] == 0 && wide[2] != 0 && wide[3] == 0 && wide[5] == 0;
  out.wideUlong = looksWide;
  out.algSymCap = looksWide ? wide[0] : narrow[0];
  out.algAsymCap = looksWide ? wide[2] : narrow[1];
  out.algHashCap = looksWide ? wide[4] : narrow[2];
  return out;
}

}  // namespace token::skf
