#include "qlcrypt/platform/internal/store_names.h"

#include <openssl/evp.h>

namespace platform {
namespace {

const char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool mustEscape(unsigned char c, size_t at) {
  return c == '%' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (at == 0 && c == '.');
}

}  // namespace

std::string escapeFileName(const std::string &name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (mustEscape(c, i)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> unescapeFileName(const std::string &fileName) {
  std::string out;
  out.reserve(fileName.size());
  for (size_t i = 0; i < fileName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(fileName[i]);
    if (c == '%') {
      int hi = i + 2 < fileName.size() ? hexValue(fileName[i + 1]) : -1;
      int lo = hi >= 0 ? hexValue(fileName[i + 2]) : -1;
      if (lo < 0) return std::nullopt;
      c = static_cast<unsigned char>(hi * 16 + lo);
      if (!mustEscape(c, out.size())) return std::nullopt;
      i += 2;
    } else if (mustEscape(c, out.size())) {
      return std::nullopt;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string digestFileName(const std::string &key) {
  static const char lower[] = "0123456789abcdef";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(key.data(), key.size(), md, &n, EVP_sha256(), nullptr) != 1 || n != 32)
    return std::string();
  std::string out = "%L";
  for (unsigned int i = 0; i < n; ++i) {
    out += lower[md[i] >> 4];
    out += lower[md[i] & 15];
  }
  return out;
}

}  // namespace platform
