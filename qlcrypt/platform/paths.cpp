#include "qlcrypt/platform/paths.h"

#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"

namespace platform {
namespace {

// The byte length of the ANSI character at text[0] in the code page: 1, 2
// or (GB18030) 4, never more than text.size(). Code pages without
// multi-byte characters, and UTF-8 (whose ASCII bytes are always whole
// characters), give 1 for every byte.
size_t ansiCharLength(unsigned codePage, std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t n = 1;
  switch (codePage) {
    case 936:  // GBK
    case 949:  // Unified Hangul
    case 950:  // Big5
      if (lead >= 0x81 && lead <= 0xFE) n = 2;
      break;
    case 932:  // Shift-JIS
      if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) n = 2;
      break;
    case 54936:  // GB18030: lead, digit, lead, digit makes four bytes
      if (lead >= 0x81 && lead <= 0xFE) {
        const unsigned char second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
        n = second >= 0x30 && second <= 0x39 ? 4 : 2;
      }
      break;
    default:
      break;
  }
  return n < text.size() ? n : text.size();
}

}  // namespace

std::vector<std::string> splitAnsiText(std::string_view text, char sep) {
  const unsigned cp = ansiCodePage();
  std::vector<std::string> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == sep) {
      pieces.emplace_back(text.substr(start, i - start));
      start = ++i;
      continue;
    }
    i += ansiCharLength(cp, text.substr(i));
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string asciiLowerAnsi(std::string_view text) {
  const unsigned cp = ansiCodePage();
  std::string out(text);
  size_t i = 0;
  while (i < out.size()) {
    const size_t n = ansiCharLength(cp, text.substr(i));
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += n;
  }
  return out;
}

std::optional<std::u16string> widePath(std::string_view ansiPath, char16_t sep) {
  const unsigned cp = ansiCodePage();
  std::u16string out;
  bool first = true;
  for (const std::string &piece : splitAnsiText(ansiPath, '\\')) {
    std::u16string wide;
    if (!multiByteToWideExact(cp, piece, wide)) return std::nullopt;
    if (!first) out += sep;
    first = false;
    // "/" is never part of a multi-byte character: it separates as it is.
    for (char16_t &c : wide)
      if (c == u'/') c = sep;
    out += wide;
  }
  return out;
}

std::optional<std::string> fileSystemPath(std::string_view ansiPath) {
  std::optional<std::u16string> wide = widePath(ansiPath, u'/');
  std::string out;
  if (!wide || !wideToMultiByte(65001, *wide, out)) return std::nullopt;
  return out;
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  std::string out = folder;
  if (out.back() != '/') out += '/';
  out.append(name, skip, std::string::npos);
  return out;
}

std::string settingPath(const std::string &name) {
  std::string p = setting(name);
  for (char &c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace platform
