// What the tool prints and how: the encodings of bytes, text between the
// terminal (UTF-8) and the library's code page, bytes on a terminal.
#include <CLI/CLI.hpp>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/decimal.h"
#include "qlcrypt/platform/terminal.h"
#include "qlcrypt/platform/textconv.h"
#include "tools/cli.h"

namespace cli {

const char kOutputRule[] =
    "Text on standard output (listings, messages, JSON, a text value) is UTF-8, to a terminal and to a pipe alike; "
    "a text value's exact bytes in the code page (the CODEPAGE setting) go to a file given by -o, or with --raw to "
    "standard output. A document the command converts (config decrypt, config convert) passes as its bytes. Binary "
    "results (signatures, cipher texts, envelopes, DER) are written to a file or a pipe, never to a terminal: there "
    "give -o FILE, --hex or --base64. Errors are on standard error; with --json a failure before any result is also "
    "a JSON object {\"error\": text, \"status\": code} on standard output.";

void checkBinaryOutput(const std::string &path) {
  if (path == "-" && platform::isTerminal(platform::StdStream::Out))
    throw UsageError("binary output is not written to a terminal: give -o FILE, or --hex or --base64 to print it, "
                     "or send it to a pipe");
}

void writeBinary(const std::string &path, std::string_view bytes) {
  checkBinaryOutput(path);
  writeOutput(path, bytes);
}

void writeText(const std::string &path, const std::string &text, bool raw) {
  writeOutput(path, (path == "-" && !raw ? display(text) : text) + "\n");
}

void Output::addTo(CLI::App *sub, const char *what, const char *label) {
  sub->add_option("-o,--out", path, std::string("file for ") + what + " (\"-\": standard output)")
      ->capture_default_str();
  auto *h = sub->add_flag("--hex", hex, "print as hexadecimal");
  auto *b = sub->add_flag("--base64", base64, "print as Base64")->excludes(h);
  if (!label) return;
  pemLabel = label;
  sub->add_flag("--pem", pem, "write PEM (\"-----BEGIN " + pemLabel + "-----\") instead of DER")->excludes(h)->excludes(b);
}

Encoding Output::encoding(Encoding fallback) const {
  if (hex) return Encoding::Hex;
  if (base64) return Encoding::Base64;
  return fallback;
}

void Output::write(std::string_view bytes, Encoding fallback) const {
  if (pem) return writeOutput(path, pemOf(std::string(bytes), pemLabel));
  Encoding e = encoding(fallback);
  if (e == Encoding::Raw) return writeBinary(path, bytes);
  writeOutput(path, encode(bytes, e));
}

void Output::writeField(const std::string &value, bool text, bool raw) const {
  if (hex || base64 || !text) return write(value);
  writeText(path, value, raw);
}

bool binaryField(const std::string &field, const std::string &sub) {
  for (const char *f : {"serialNumber", "publicKey", "bankExtension", "subjectKeyIdentifier", "extensions"})
    if (field == f) return true;
  return (field == "subject" || field == "issuer") && sub.empty();
}

std::string encode(std::string_view bytes, Encoding e) {
  switch (e) {
    case Encoding::Hex: return toHex(std::string(bytes)) + "\n";
    case Encoding::Base64: return Base64::Encode(std::string(bytes)) + "\n";
    case Encoding::Raw: break;
  }
  return std::string(bytes);
}

std::string toHex(const std::string &bytes) {
  std::string out = String2BCD(bytes);
  for (char &c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string fromHex(const std::string &text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':')
      continue;
    else
      throw UsageError("not hexadecimal: " + text);
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  if (high >= 0) throw UsageError("odd number of hexadecimal digits: " + text);
  return out;
}

namespace {

bool isUtf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool isAscii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

const unsigned kUtf8 = 65001;

}  // namespace

std::string display(const std::string &ansi) { return display(ansi, platform::ansiCodePage()); }

std::string display(const std::string &text, unsigned codePage) {
  if (isUtf8(text)) return text;
  std::string out;
  if (platform::convertCodePage(codePage, kUtf8, text, out)) return out;
  return text;
}

std::string toAnsi(const std::string &utf8) {
  if (isAscii(utf8) || !isUtf8(utf8)) return utf8;
  std::string out;
  if (platform::convertCodePage(kUtf8, platform::ansiCodePage(), utf8, out)) return out;
  throw Failure("the CODEPAGE setting is unusable");
}

}  // namespace cli
