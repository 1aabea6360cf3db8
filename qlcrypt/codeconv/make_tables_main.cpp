// Makes the two conversion tables of the code converter from real mappings:
//
//   qlcrypt_make_codetables <simplified-to-traditional.txt> <traditional-to-simplified.txt> <folder>
//
// The inputs are character tables in text form, one line per character:
// the character, a tab, and its counterparts separated by spaces, the usual
// one first (UTF-8). The build dumps them from the distribution's converter
// data. Writes <folder>/GBToBig5.dat and <folder>/Big5ToGB.dat:
//
//   GBToBig5.dat  47880 bytes: GBK lead bytes 0x81-0xFE by trail bytes
//                 0x40-0xFE without 0x7F, two Big5 bytes each, in code order.
//   Big5ToGB.dat  27946 bytes: Big5 lead bytes 0xA1-0xF9 by trail bytes
//                 0x40-0x7E and 0xA1-0xFE, two GBK bytes each, in code order.
//
// A code is decoded with iconv; the first of its counterparts (then the
// character itself) that the other side holds gives the entry. Codes that
// are no character, and characters the other side cannot hold, get the
// full-width question mark of the other side: Big5 A1 48, GBK A3 BF.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Table = std::map<char32_t, std::vector<char32_t>>;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "qlcrypt_make_codetables: %s\n", what.c_str());
  std::exit(1);
}

// One iconv descriptor between a code page and UTF-32LE.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) fail(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;

  // The whole input converted, or nullopt when any of it cannot be.
  std::optional<std::string> operator()(const std::string &in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(16, '\0');
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = &out[0];
    size_t dstLeft = out.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
      return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string utf32(char32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

// The characters of a UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string &s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (t & 0x3F);
    }
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Lines "X<TAB>Y1 Y2 ...", where X is one character; others are skipped
// (phrase entries never appear in a character table).
Table readTable(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  Table t;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    auto key = decodeUtf8(line.substr(0, tab));
    if (!key || key->size() != 1) continue;
    std::vector<char32_t> values;
    size_t pos = tab + 1;
    while (pos <= line.size()) {
      size_t sp = line.find(' ', pos);
      if (sp == std::string::npos) sp = line.size();
      auto v = decodeUtf8(line.substr(pos, sp - pos));
      if (v && v->size() == 1) values.push_back((*v)[0]);
      pos = sp + 1;
    }
    if (!values.empty()) t[(*key)[0]] = values;
  }
  if (t.empty()) fail(path + " holds no character entries");
  return t;
}

char32_t fromUtf32(const std::string &s) {
  char32_t c = 0;
  for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(s[i]);
  return c;
}

// Two bytes of the target page for the double-byte code `code` of the source.
std::string entry(const std::string &code, Iconv &decode, Iconv &encode, const Table &mapping,
                  const std::string &replacement) {
  auto u = decode(code);
  if (!u || u->size() != 4) return replacement;
  char32_t c = fromUtf32(*u);
  std::vector<char32_t> candidates;
  auto it = mapping.find(c);
  if (it != mapping.end()) candidates = it->second;
  candidates.push_back(c);
  for (char32_t cand : candidates) {
    auto out = encode(utf32(cand));
    if (out && out->size() == 2 && static_cast<unsigned char>((*out)[0]) >= 0x81) return *out;
  }
  return replacement;
}

void write(const std::string &path, const std::string &bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot rename " + tmp);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qlcrypt_make_codetables <s2t.txt> <t2s.txt> <folder>\n");
    return 2;
  }
  const Table s2t = readTable(argv[1]);
  const Table t2s = readTable(argv[2]);
  const std::string folder = argv[3];

  Iconv gbkIn("UTF-32LE", "GBK"), big5Out("BIG5", "UTF-32LE");
  std::string gbToBig5;
  gbToBig5.reserve(47880);
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      gbToBig5 += entry(code, gbkIn, big5Out, s2t, "\xa1\x48");
    }

  Iconv big5In("UTF-32LE", "BIG5"), gbkOut("GBK", "UTF-32LE");
  std::string big5ToGb;
  big5ToGb.reserve(27946);
  for (int lead = 0xA1; lead <= 0xF9; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail > 0x7E && trail < 0xA1) continue;
      std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      big5ToGb += entry(code, big5In, gbkOut, t2s, "\xa3\xbf");
    }

  if (gbToBig5.size() != 47880 || big5ToGb.size() != 27946) fail("internal error: table size");
  write(folder + "/GBToBig5.dat", gbToBig5);
  write(folder + "/Big5ToGB.dat", big5ToGb);
  return 0;
}
