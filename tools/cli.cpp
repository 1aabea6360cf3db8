#include "tools/cli.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/decimal.h"
#include "qlcrypt/platform/terminal.h"
#include "qlcrypt/platform/textconv.h"

namespace cli {

std::string readInput(const std::string &path) {
  if (path == "-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    if (std::cin.bad()) throw Failure("cannot read standard input");
    return s.str();
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Failure("cannot open " + path);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw Failure("cannot read " + path);
  return data;
}

namespace {

void writeFile(const std::string &path, const std::string &bytes, bool secret) {
  if (secret) {
    // The file is emptied and closed to its owner before the secret goes in.
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) throw Failure("cannot restrict the permissions of " + path);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw Failure("cannot create " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Failure("cannot write " + path);
}

}  // namespace

void writeOutput(const std::string &path, const std::string &bytes) {
  if (path != "-") return writeFile(path, bytes, false);
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
  if (!std::cout) throw Failure("cannot write standard output");
}

void writeSecretOutput(const std::string &path, const std::string &bytes) {
  if (path != "-") return writeFile(path, bytes, true);
  writeOutput(path, bytes);
}

void Output::addTo(CLI::App *sub, const char *what) {
  sub->add_option("-o,--out", path, std::string("file for ") + what + " (\"-\": standard output)")
      ->capture_default_str();
  auto *h = sub->add_flag("--hex", hex, "print as hexadecimal");
  sub->add_flag("--base64", base64, "print as Base64")->excludes(h);
}

Encoding Output::encoding(Encoding fallback) const {
  if (hex) return Encoding::Hex;
  if (base64) return Encoding::Base64;
  return fallback;
}

void Output::write(const std::string &bytes, Encoding fallback) const {
  writeOutput(path, encode(bytes, encoding(fallback)));
}

std::string encode(const std::string &bytes, Encoding e) {
  switch (e) {
    case Encoding::Hex: return toHex(bytes) + "\n";
    case Encoding::Base64: return Base64::Encode(bytes) + "\n";
    case Encoding::Raw: break;
  }
  return bytes;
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

namespace {

// The DER of each PEM block of text, in order.
std::string pemBlocks(const std::string &text, bool firstOnly) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t begin = text.find("-----BEGIN ", at);
    if (begin == std::string::npos) break;
    size_t body = text.find('\n', begin);
    size_t end = text.find("-----END ", begin);
    if (body == std::string::npos || end == std::string::npos || end < body)
      throw Failure("damaged PEM block");
    std::string der = Base64::Decode(text.substr(body + 1, end - body - 1));
    if (der.empty()) throw Failure("damaged PEM block");
    out += der;
    if (firstOnly) break;
    at = end + 9;
  }
  return out;
}

bool isPem(const std::string &bytes) { return bytes.find("-----BEGIN ") != std::string::npos; }

}  // namespace

std::string derOf(const std::string &fileBytes) {
  return isPem(fileBytes) ? pemBlocks(fileBytes, true) : fileBytes;
}

std::string dersOf(const std::string &fileBytes) {
  return isPem(fileBytes) ? pemBlocks(fileBytes, false) : fileBytes;
}

int len32(const std::string &s) {
  if (s.size() > 0x7FFFFFFF) throw Failure("input too large (2 GiB or more)");
  return static_cast<int>(s.size());
}

std::string example(const std::string &lines) { return "\nExample:\n" + lines; }

struct Progress::Ticker {
  std::string what;
  double mib;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;

  void run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m);
    const char spin[] = "|/-\\";
    for (int n = 0; !cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return done; }); ++n) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\rqlcrypt: %s %.1f MiB %c %.1f s", what.c_str(), mib, spin[n % 4], s);
      std::fflush(stderr);
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
};

Progress::Progress(const std::string &what, size_t bytes) {
  if (bytes < kProgressThreshold || !platform::isTerminal(platform::StdStream::Err)) return;
  ticker_ = std::make_unique<Ticker>();
  ticker_->what = what;
  ticker_->mib = static_cast<double>(bytes) / (1 << 20);
  ticker_->thread = std::thread([t = ticker_.get()] { t->run(); });
}

Progress::~Progress() {
  if (!ticker_) return;
  {
    std::lock_guard<std::mutex> lock(ticker_->m);
    ticker_->done = true;
  }
  ticker_->cv.notify_all();
  ticker_->thread.join();
}

}  // namespace cli
