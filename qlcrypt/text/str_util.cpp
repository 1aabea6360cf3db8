#include "qlcrypt/text/str_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlcrypt/text/internal/hex_digit.h"

std::string StrUtil::LowerCase(const std::string &s) {
  std::string r = s;
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return r;
}

std::string StrUtil::UpperCase(const std::string &s) {
  std::string r = s;
  for (char &c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return r;
}

std::string StrUtil::TrimLeft(const std::string &s) { return CutStartChar(s, ' '); }

std::string StrUtil::TrimRight(const std::string &s) { return CutEndChar(s, ' '); }

std::string StrUtil::Trim(const std::string &s) { return TrimLeft(TrimRight(s)); }

std::string StrUtil::TrimMultiLine(const std::string &s) {
  const char *set = " \r\n";
  size_t b = s.find_first_not_of(set, 0, 3);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(set, std::string::npos, 3);
  return s.substr(b, e - b + 1);
}

namespace {

// What "%x" reads into a 32-bit unsigned: white space, a sign, an optional
// 0x prefix, hex digits (the value kept modulo 2^32, never undefined).
bool scanHex(const char *p, uint32_t &out) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) p += 2;
  if (hexDigitValue(*p) < 0) return false;
  uint32_t v = 0;
  for (int d; (d = hexDigitValue(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint32_t>(d);
  out = neg ? 0u - v : v;
  return true;
}

}  // namespace

int StrUtil::ToInt(const std::string &s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    uint32_t v = 0;
    if (!scanHex(s.c_str() + 2, v)) return 0;
    return static_cast<int>(v);
  }
  // Decimal: white space, sign, digits up to the first other byte. Values
  // outside the 32-bit range wrap like the 32-bit run-time conversion.
  const char *p = s.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int>(neg ? 0u - v : v);
}

std::string StrUtil::ToString(int value) { return std::to_string(value); }

// Candidates come from a byte-wise search; a candidate counts only when a
// walk over whole characters (a high byte and the byte after it are one)
// lands on it. The walk only moves forward, so the search stays linear.
uint32_t StrUtil::Find(const std::string &text, const std::string &pattern) {
  size_t walk = 0;  // always a character boundary
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(pattern, start);
    if (pos == std::string::npos) return 0xFFFFFFFFu;
    while (walk < pos) walk += static_cast<unsigned char>(text[walk]) >= 0x80 ? 2 : 1;
    if (walk == pos) return static_cast<uint32_t>(pos);
    start = pos + 1;
  }
}

std::string StrUtil::Replace(const std::string &text, const std::string &oldText,
                             const std::string &newText) {
  if (oldText.empty()) return text;
  // Built in one pass: the same result as replacing in place left to right
  // and resuming after the inserted text.
  std::string r;
  r.reserve(text.size());
  size_t from = 0;
  for (;;) {
    size_t pos = text.find(oldText, from);
    if (pos == std::string::npos) break;
    r.append(text, from, pos - from);
    r += newText;
    from = pos + oldText.size();
  }
  r.append(text, from, std::string::npos);
  return r;
}

std::string StrUtil::FillChar(const std::string &s, int length, char fill, bool padAtEnd) {
  // A negative length names no size: the text is returned as it is (as a
  // cut to "npos" bytes would), rather than padding to four billion bytes.
  if (length < 0) return s;
  if (padAtEnd) {
    size_t want = static_cast<unsigned int>(length);
    if (want > s.size()) return s + std::string(want - s.size(), fill);
    return s.substr(0, want);
  }
  long long len = static_cast<long long>(s.size());
  if (len > length) return s.substr(0, static_cast<size_t>(length));
  return std::string(static_cast<size_t>(length - len), fill) + s;
}

std::string StrUtil::CutStartChar(const std::string &s, char c) {
  size_t n = static_cast<size_t>(CalTrimChar(s, true, c));
  return s.substr(n);
}

std::string StrUtil::CutEndChar(const std::string &s, char c) {
  size_t n = static_cast<size_t>(CalTrimChar(s, false, c));
  return s.substr(0, s.size() - n);
}

int StrUtil::CalTrimChar(const std::string &s, bool fromStart, const char &c) {
  size_t n = 0;
  if (fromStart) {
    while (n < s.size() && s[n] == c) ++n;
  } else {
    while (n < s.size() && s[s.size() - 1 - n] == c) ++n;
  }
  return static_cast<int>(n);
}

int StrUtil::GetReturnPos(const std::string &s, int length) {
  long long size = static_cast<long long>(s.size());
  if (length >= size) return static_cast<int>(size);
  if (length <= 0) return length;
  int pos = 0;
  while (pos < length) {
    if (static_cast<unsigned char>(s[static_cast<size_t>(pos)]) >= 0x80) {
      if (pos >= length - 1) return length - 1;
      pos += 2;
    } else {
      pos += 1;
    }
  }
  return length;
}

std::string StrUtil::DoubleToString(double value) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%f", value);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), "%f", value);
  big.resize(static_cast<size_t>(n));
  return big;
}
