/*
 * Builds the ANSI and code-page conversions on multiByteToWide and wideToMultiByte, which each
 * system supplies. Text between two code pages passes through 16-bit units, and ansiToBstr copies
 * plain ASCII directly once asciiUnchanged has accepted the code page.
 */
#include "qlcrypt/platform/textconv.h"

#include <atomic>
#include <new>
#include <stdexcept>

// The conversions built on the two per-system ones.
namespace platform {

bool ansiToWide(std::string_view in, std::u16string &out) {
  return multiByteToWide(ansiCodePage(), in, out);
}

bool wideToAnsi(std::u16string_view in, std::string &out) {
  return wideToMultiByte(ansiCodePage(), in, out);
}

bool asciiUnchanged(unsigned codePage) {
  // The last code page that passed; the check converts two short texts.
  static std::atomic<unsigned> passed{0};
  // Zero is excluded because passed starts as 0 and would otherwise match before any check.
  if (codePage != 0 && passed.load(std::memory_order_relaxed) == codePage) return true;
  std::string bytes;
  std::u16string units;
  for (char16_t c = 1; c < 0x80; ++c) {
    bytes += static_cast<char>(c);
    units += c;
  }
  std::u16string wide;
  std::string back;
  if (!multiByteToWide(codePage, bytes, wide) || wide != units || !wideToMultiByte(codePage, units, back) ||
      back != bytes)
    return false;
  // Relaxed order is enough: the number guards no other data, and a lost update only repeats the
  // check.
  passed.store(codePage, std::memory_order_relaxed);
  return true;
}

bool ansiToBstr(std::string_view in, BSTR &out) {
  out = nullptr;
  const unsigned codePage = ansiCodePage();
  bool ascii = true;
  for (char c : in)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') {
      ascii = false;
      break;
    }
  if (!ascii || !asciiUnchanged(codePage)) return multiByteToBstr(codePage, in, out);
  // Tested after the code page, so an unusable one fails even for empty text.
  if (in.empty()) return true;
  if (in.size() > 0x7FFFFFF0u) throw std::length_error("text too long for a wide string");
  out = SysAllocStringLen(nullptr, static_cast<unsigned>(in.size()));
  if (!out) throw std::bad_alloc();
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<unsigned char>(in[i]);
  return true;
}

bool convertCodePage(unsigned from, unsigned to, std::string_view in, std::string &out) {
  std::u16string wide;
  return multiByteToWide(from, in, wide) && wideToMultiByte(to, wide, out);
}

}  // namespace platform
