#include "qlcrypt/platform/textconv.h"

// The conversions built on the two per-system ones.
namespace platform {

bool ansiToWide(std::string_view in, std::u16string &out) {
  return multiByteToWide(ansiCodePage(), in, out);
}

bool wideToAnsi(std::u16string_view in, std::string &out) {
  return wideToMultiByte(ansiCodePage(), in, out);
}

bool convertCodePage(unsigned from, unsigned to, std::string_view in, std::string &out) {
  std::u16string wide;
  return multiByteToWide(from, in, wide) && wideToMultiByte(to, wide, out);
}

}  // namespace platform
