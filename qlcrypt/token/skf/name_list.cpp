#include "qlcrypt/token/skf/internal/name_list.h"

#include <cstring>

namespace token::skf {

std::optional<std::vector<std::string>> parseNameList(const char *buf, size_t size) {
  std::vector<std::string> names;
  if (size == 0) return names;
  if (!buf) return std::nullopt;
  size_t at = 0;
  while (at < size) {
    const void *nul = std::memchr(buf + at, '\0', size - at);
    if (!nul) return std::nullopt;
    const size_t end = static_cast<size_t>(static_cast<const char *>(nul) - buf);
    if (end == at) return names;  // the empty name that ends the list
    names.emplace_back(buf + at, end - at);
    at = end + 1;
  }
  // The last name's NUL ended the bytes: some modules count no list NUL.
  return names;
}

std::string makeNameList(const std::vector<std::string> &names) {
  std::string out;
  for (const auto &n : names) {
    if (n.empty() || n.find('\0') != std::string::npos) continue;
    out += n;
    out += '\0';
  }
  out += '\0';
  return out;
}

std::optional<std::vector<std::string>> fetchNameList(const std::function<SKF_ULONG(char *, SKF_ULONG *)> &call,
                                                      SKF_ULONG &rv) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SKF_ULONG n = 0;
    if ((rv = call(nullptr, &n)) != SAR_OK) return std::nullopt;
    if (n > kMaxNameList) break;
    // Two zero bytes past the length, which the module is not told of.
    std::string buf(static_cast<size_t>(n) + 2, '\0');
    SKF_ULONG got = n;
    rv = call(n ? &buf[0] : nullptr, &got);
    if (rv == SAR_BUFFER_TOO_SMALL) continue;
    if (rv != SAR_OK) return std::nullopt;
    if (got > n) break;
    return parseNameList(buf.data(), n ? got : 0);
  }
  rv = SAR_OK;
  return std::nullopt;
}

}  // namespace token::skf
