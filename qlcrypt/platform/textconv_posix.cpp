#include "qlcrypt/platform/textconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include <new>
#include <stdexcept>

#include "qlcrypt/platform/internal/bstr_resize.h"
#include "qlcrypt/platform/settings.h"

namespace platform {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char *kWide = "UTF-16BE";
#else
constexpr const char *kWide = "UTF-16LE";
#endif

bool isSurrogatePair(const char *p) {
  char16_t a, b;
  std::memcpy(&a, p, 2);
  std::memcpy(&b, p + 2, 2);
  return a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF;
}

class Iconv {
 public:
  Iconv(const std::string &to, const std::string &from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of [in, in+len) into out (a std::string or a WideOut); an
  // input unit that cannot be converted is skipped (step bytes) and the
  // replacement is written in its place, or, without a replacement, ends the
  // conversion with false.
  template <typename Out>
  bool run(const char *in, size_t len, size_t step, const char *replacement, size_t replLen, Out &out) {
    out.clear();
    out.resize(len * 2 + 16);
    char *src = const_cast<char *>(in);
    size_t srcLeft = len;
    size_t used = 0;
    while (srcLeft > 0) {
      char *dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (an incomplete sequence at the end): replace one unit.
      if (!replacement) {
        out.clear();
        return false;
      }
      size_t skip = srcLeft < step ? srcLeft : step;
      if (step == 2 && srcLeft >= 4 && isSurrogatePair(src)) skip = 4;  // one character, one '?'
      src += skip;
      srcLeft -= skip;
      if (out.size() - used < replLen) out.resize(out.size() * 2 + replLen);
      std::memcpy(out.data() + used, replacement, replLen);
      used += replLen;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return true;
  }

 private:
  iconv_t cd_;
};

// The output of a conversion into wide text as a wide string of its own,
// grown and cut as std::string would be; the bytes it lets go are wiped.
class WideOut {
 public:
  WideOut() = default;
  ~WideOut() { drop(); }
  WideOut(const WideOut &) = delete;
  WideOut &operator=(const WideOut &) = delete;
  size_t size() const { return bytes_; }
  char *data() { return reinterpret_cast<char *>(s_); }
  void clear() {}
  void resize(size_t n) {
    n += n & 1;
    if (n <= bytes_) {
      if (n == bytes_) return;
      if (n == 0) return drop();
      BSTR cut = shrinkString(s_, static_cast<unsigned>(n / 2));
      if (!cut) throw std::bad_alloc();
      s_ = cut;
    } else {
      if (n / 2 > 0x7FFFFFF0u) throw std::length_error("text too long for a wide string");
      BSTR grown = SysAllocStringLen(nullptr, static_cast<unsigned>(n / 2));
      if (!grown) throw std::bad_alloc();
      if (s_) std::memcpy(grown, s_, bytes_);
      drop();
      s_ = grown;
    }
    bytes_ = n;
  }
  BSTR release() {
    BSTR s = s_;
    s_ = nullptr;
    bytes_ = 0;
    return s;
  }

 private:
  void drop() {
    if (s_) explicit_bzero(s_, bytes_);
    SysFreeString(s_);
    s_ = nullptr;
    bytes_ = 0;
  }
  BSTR s_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace

std::string codePageName(unsigned codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 0: return std::string();
    default: return "CP" + std::to_string(codePage);
  }
}

unsigned ansiCodePage() {
  auto cp = settingInt("CODEPAGE");
  if (!cp || *cp <= 0 || *cp > 65535) return 0;
  return static_cast<unsigned>(*cp);
}

bool multiByteToWide(unsigned codePage, std::string_view in, std::u16string &out) {
  std::string name = codePageName(codePage);
  if (name.empty()) return false;
  Iconv cv(kWide, name);
  if (!cv.ok()) return false;
  static const char16_t q = u'?';
  std::string bytes;
  cv.run(in.data(), in.size(), 1, reinterpret_cast<const char *>(&q), sizeof q, bytes);
  out.assign(bytes.size() / 2, u'\0');
  if (!bytes.empty()) std::memcpy(&out[0], bytes.data(), out.size() * 2);
  // The text may be a PIN or a key; the work copy goes back to the heap wiped.
  if (!bytes.empty()) explicit_bzero(&bytes[0], bytes.size());
  return true;
}

bool multiByteToBstr(unsigned codePage, std::string_view in, BSTR &out) {
  out = nullptr;
  std::string name = codePageName(codePage);
  if (name.empty()) return false;
  Iconv cv(kWide, name);
  if (!cv.ok()) return false;
  static const char16_t q = u'?';
  WideOut w;
  cv.run(in.data(), in.size(), 1, reinterpret_cast<const char *>(&q), sizeof q, w);
  out = w.release();
  return true;
}

bool multiByteToWideExact(unsigned codePage, std::string_view in, std::u16string &out) {
  out.clear();
  std::string name = codePageName(codePage);
  if (name.empty()) return false;
  Iconv cv(kWide, name);
  std::string bytes;
  if (!cv.ok() || !cv.run(in.data(), in.size(), 1, nullptr, 0, bytes)) return false;
  out.assign(bytes.size() / 2, u'\0');
  if (!bytes.empty()) std::memcpy(&out[0], bytes.data(), out.size() * 2);
  return true;
}

bool wideToMultiByte(unsigned codePage, std::u16string_view in, std::string &out) {
  std::string name = codePageName(codePage);
  if (name.empty()) return false;
  Iconv cv(name, kWide);
  if (!cv.ok()) return false;
  cv.run(reinterpret_cast<const char *>(in.data()), in.size() * 2, 2, "?", 1, out);
  return true;
}

}  // namespace platform
