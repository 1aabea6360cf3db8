// What SKF_GetDevInfo tells, read only from the fields that every layout of
// DEVINFO has at the same place: the version, the four texts, the hardware
// and firmware versions. The capability masks follow at 4-byte steps in the
// standard's layout; a module whose ULONG is 8 bytes (some makers' headers)
// moves them, which readDeviceInfo detects. The last fields
// (MaxECCBufferSize, MaxBufferSize, missing from some texts) are not read.
#pragma once

#include <cstddef>
#include <string>

#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

// A zeroed buffer for SKF_GetDevInfo, large enough for any layout.
union DevInfoBuffer {
  DEVINFO info;
  unsigned char bytes[1024];
};

struct DeviceInfo {
  VERSION version{};
  std::string manufacturer, issuer, label, serial;
  SKF_ULONG algSymCap = 0, algAsymCap = 0, algHashCap = 0;
  // The capability masks came at 8-byte steps.
  bool wideUlong = false;
};

// A text field: up to its first NUL or its end, trailing spaces dropped
// (some modules pad with spaces).
std::string fieldText(const char *field, size_t size);

DeviceInfo readDeviceInfo(const DevInfoBuffer &buffer);

}  // namespace token::skf
