#include "qlcrypt/token/common/internal/wide_text.h"

#include "qlcrypt/platform/textconv.h"

namespace token::common {

std::u16string wide(BSTR s) { return s ? std::u16string(s, platform::SysStringLen(s)) : std::u16string(); }

std::u16string shownText(const std::string &text) {
  std::u16string out;
  if (platform::ansiToWide(text, out)) return out;
  out.clear();
  for (unsigned char c : text) out += c < 0x80 ? char16_t(c) : u'?';
  return out;
}

bool ascii(BSTR s, std::string &out) {
  out.clear();
  unsigned n = platform::SysStringLen(s);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    if (s[i] > 0x7F) {
      out.clear();
      return false;
    }
    out += static_cast<char>(s[i]);
  }
  return true;
}

bool giveText(const std::u16string &text, BSTR *out) {
  if (!out) return false;
  *out = platform::SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return *out != nullptr || text.empty();
}

bool giveAscii(const std::string &text, BSTR *out) {
  if (!out) return false;
  // Filled in place: no wide copy of a long text on the way.
  *out = text.size() > 0x7FFFFFF0u ? nullptr : platform::SysAllocStringLen(nullptr, static_cast<unsigned>(text.size()));
  if (!*out) return false;
  for (size_t i = 0; i < text.size(); ++i) (*out)[i] = static_cast<unsigned char>(text[i]);
  return true;
}

Secret pinFromWide(const std::u16string &pin) {
  Secret out;
  if (!platform::wideToMultiByte(65001, pin, out.str())) out.wipe();
  return out;
}

Secret pinBytes(BSTR pin) {
  std::u16string text = wide(pin);
  Secret out = pinFromWide(text);
  platform::wipe(text);
  return out;
}

bool pinFromAnsi(const std::string &pin, Secret &out) {
  out.wipe();
  std::u16string text;
  bool ok = platform::ansiToWide(pin, text) && platform::wideToMultiByte(65001, text, out.str());
  platform::wipe(text);
  if (!ok) out.wipe();
  return ok;
}

bool requestSubject(BSTR c, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn, Subject &s) {
  const std::pair<BSTR, std::string *> parts[] = {{c, &s.C},  {o, &s.O},         {ou, &s.OU}, {st, &s.ST},
                                                  {l, &s.L},  {email, &s.EMail}, {cn, &s.CN}};
  for (const auto &part : parts)
    if (!platform::wideToAnsi(wide(part.first), *part.second)) return false;
  return true;
}

}  // namespace token::common
