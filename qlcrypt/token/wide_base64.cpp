#include "qlcrypt/token/internal/wide_base64.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/platform/textconv.h"

namespace token {
namespace {

// The room asked for, or std::bad_alloc.
unsigned char *placeFor(TokenSession::Result &out, size_t room) {
  unsigned char *p = out.place(room);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void giveBytes(std::string_view bytes, TokenSession::Result &out) {
  unsigned char *p = placeFor(out, bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  out.done(bytes.size());
}

platform::BSTR base64Wide(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) return nullptr;
  if (!platform::asciiUnchanged(platform::ansiCodePage())) return TokenSession::toWide(Base64::Encode(std::string(bytes)));
  const size_t units = Base64::EncodedLength(bytes.size());
  if (units > 0x7FFFFFF0u) throw std::length_error("data too long for a wide string");
  platform::BSTR s = platform::SysAllocStringLen(nullptr, static_cast<unsigned>(units));
  if (!s) throw std::bad_alloc();
  Base64::EncodeTo(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), s);
  return s;
}

void bytesOfWide(platform::BSTR text, TokenSession::Result &out) {
  if (!text) return giveBytes(std::string_view(), out);
  // The text ends at its first zero unit; a unit above ASCII takes the way
  // through the code page, which may turn it into alphabet bytes.
  const unsigned n = platform::SysStringLen(text);
  unsigned end = 0;
  // Four units at a time while they are ASCII and none is zero.
  for (; end + 4 <= n; end += 4) {
    uint64_t u;
    std::memcpy(&u, text + end, 8);
    if ((u & 0xFF80FF80FF80FF80u) || ((u - 0x0001000100010001u) & ~u & 0x8000800080008000u)) break;
  }
  bool ascii = true;
  for (; end < n && text[end] != 0; ++end)
    if (text[end] >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii || !platform::asciiUnchanged(platform::ansiCodePage())) {
    std::unique_ptr<char[]> bytes(TokenSession::fromWide(text));
    return giveBytes(bytes ? Base64::Decode(bytes.get()) : std::string(), out);
  }
  unsigned char *p = placeFor(out, Base64::DecodedRoom(end));
  out.done(Base64::DecodeTo(text, end, p));
}

}  // namespace token
