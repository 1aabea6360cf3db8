#include "tools/cli.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/decimal.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/platform/terminal.h"
#include "qlcrypt/platform/textconv.h"

namespace cli {

namespace {

bool stdinTaken = false;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

const char kStdinOnce[] = "standard input (\"-\") can feed one input only: give the others (the PIN, a key, the data) in files";

Input::Input(const std::string &path) {
  if (path == "-") {
    bytes_ = readInput(path);
    return;
  }
  int error = 0;
  if (platform::mapFile(path, view_, &error)) return;
  if (error == ENODEV) {  // a pipe or a device: read as it comes
    bytes_ = readInput(path);
    return;
  }
  throw Failure("cannot open " + path + ": " + reason(error));
}

Input::~Input() { platform::unmapFile(view_); }

void oneStandardInput(const std::vector<std::string> &paths) {
  if (std::count(paths.begin(), paths.end(), std::string("-")) > 1) throw UsageError(kStdinOnce);
}

namespace {

// The library's functions take inputs of less than 2 GiB.
constexpr unsigned long long kLibraryLimit = 0x7FFFFFFF;

[[noreturn]] void tooLarge(const std::string &what, const std::string &size) {
  throw Failure(what + " has " + size + " bytes: the library takes inputs of less than 2 GiB (at most " +
                std::to_string(kLibraryLimit) + " bytes)");
}

}  // namespace

std::string readInput(const std::string &path) {
  std::FILE *in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(nullptr, &std::fclose);
  const std::string what = path == "-" ? std::string("standard input") : path;
  if (path == "-") {
    if (stdinTaken) throw UsageError(kStdinOnce);
    stdinTaken = true;
  } else {
    // A file too large is refused before it is read.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      auto size = std::filesystem::file_size(path, ec);
      if (!ec && size > kLibraryLimit) tooLarge(path, std::to_string(size));
    }
    errno = 0;
    f.reset(std::fopen(path.c_str(), "rb"));
    if (!f) throw Failure("cannot open " + path + ": " + reason(errno));
    in = f.get();
  }
  std::string data;
  char buf[1 << 16];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (data.size() + n > kLibraryLimit) tooLarge(what, "more than " + std::to_string(kLibraryLimit));
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(in)) throw Failure("cannot read " + what + ": " + reason(errno ? errno : EIO));
  return data;
}

void streamInput(const std::string &path, const std::string &what,
                 const std::function<void(const unsigned char *, size_t)> &take) {
  std::FILE *in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(nullptr, &std::fclose);
  size_t total = 0;
  if (path == "-") {
    if (stdinTaken) throw UsageError(kStdinOnce);
    stdinTaken = true;
  } else {
    errno = 0;
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) throw Failure("cannot open " + path + ": " + reason(errno));
    in = file.get();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) total = static_cast<size_t>(size);
  }
  Progress progress(what, total);
  std::vector<unsigned char> buf(1 << 20);
  size_t done = 0;
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n) take(buf.data(), n);
    done += n;
    progress.advance(done);
    if (n < buf.size()) break;
  }
  if (std::ferror(in)) throw Failure("cannot read " + (path == "-" ? std::string("standard input") : path) + ": " + reason(errno ? errno : EIO));
}

void checkOutput(const std::string &path) {
  if (path == "-" || path.empty()) return;
  std::error_code ec;
  std::filesystem::path p(path);
  if (std::filesystem::is_directory(p, ec)) throw Failure("cannot create " + path + ": " + reason(EISDIR));
  std::filesystem::path folder = p.parent_path();
  if (folder.empty()) return;
  if (!std::filesystem::exists(folder, ec)) throw Failure("cannot create " + path + ": " + reason(ENOENT));
  if (!std::filesystem::is_directory(folder, ec)) throw Failure("cannot create " + path + ": " + reason(ENOTDIR));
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
  if (e == Encoding::Raw) return writeOutput(path, bytes);
  writeOutput(path, encode(bytes, e));
}

void Output::writeField(const std::string &value, bool text) const {
  if (hex || base64) return write(value);
  bool terminal = path == "-" && platform::isTerminal(platform::StdStream::Out);
  if (text) return writeOutput(path, (terminal ? display(value) : value) + "\n");
  writeOutput(path, terminal ? toHex(value) + "\n" : value);
}

bool binaryField(const std::string &field, const std::string &sub) {
  for (const char *f : {"serialNumber", "publicKey", "bankExtension", "subjectKeyIdentifier", "extensions"})
    if (field == f) return true;
  return (field == "subject" || field == "issuer") && sub.empty();
}

void addInput(CLI::App *sub, std::string &path, const std::string &what) {
  sub->add_option("-i,--in,file", path, what + " (\"-\": standard input)")->capture_default_str();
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

namespace {

const std::vector<std::string> &labelsOf(Pem kind) {
  static const std::vector<std::string> certificate{"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"},
      request{"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"}, privateKey{"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY", "SM2 PRIVATE KEY"},
      publicKey{"RSA PUBLIC KEY", "PUBLIC KEY"};
  switch (kind) {
    case Pem::Request: return request;
    case Pem::PrivateKey: return privateKey;
    case Pem::PublicKey: return publicKey;
    case Pem::Certificate: break;
  }
  return certificate;
}

const char *nameOf(Pem kind) {
  switch (kind) {
    case Pem::Request: return "certificate request";
    case Pem::PrivateKey: return "private key";
    case Pem::PublicKey: return "public key";
    case Pem::Certificate: break;
  }
  return "certificate";
}

// The DER of each PEM block of text whose label is one of labels, in order.
std::string pemBlocks(const std::string &text, const std::vector<std::string> &labels, bool firstOnly) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t begin = text.find("-----BEGIN ", at);
    if (begin == std::string::npos) break;
    size_t labelEnd = text.find("-----", begin + 11);
    size_t body = text.find('\n', begin);
    if (labelEnd == std::string::npos || body == std::string::npos || labelEnd > body)
      throw Failure("damaged PEM block");
    std::string label = text.substr(begin + 11, labelEnd - begin - 11);
    std::string endLine = "-----END " + label + "-----";
    size_t end = text.find(endLine, body);
    if (end == std::string::npos) throw Failure("damaged PEM block: no \"" + endLine + "\"");
    at = end + endLine.size();
    bool wanted = false;
    for (const std::string &l : labels) wanted = wanted || l == label;
    if (!wanted) continue;
    std::string base64 = text.substr(body + 1, end - body - 1);
    if (base64.find(':') != std::string::npos)
      throw Failure("the PEM block " + label + " is encrypted: decrypt it first");
    std::string der = Base64::Decode(base64);
    if (der.empty()) throw Failure("damaged PEM block " + label);
    out += der;
    if (firstOnly) break;
  }
  return out;
}

bool isPem(const std::string &bytes) { return bytes.find("-----BEGIN ") != std::string::npos; }

}  // namespace

std::string derOf(const std::string &fileBytes, Pem kind) {
  if (!isPem(fileBytes)) return fileBytes;
  auto holds = [&](const std::string &label) { return fileBytes.find("-----BEGIN " + label + "-----") != std::string::npos; };
  if (kind == Pem::PrivateKey && holds("ENCRYPTED PRIVATE KEY") &&
      std::none_of(labelsOf(kind).begin(), labelsOf(kind).end(), holds))
    throw Failure("the private key is encrypted: decrypt it first");
  std::string der = pemBlocks(fileBytes, labelsOf(kind), true);
  if (der.empty()) throw Failure(std::string("no ") + nameOf(kind) + " block (-----BEGIN " + labelsOf(kind)[0] + "-----) in the PEM text");
  return der;
}

std::string dersOf(const std::string &fileBytes) {
  if (!isPem(fileBytes)) return fileBytes;
  std::string ders = pemBlocks(fileBytes, labelsOf(Pem::Certificate), false);
  if (ders.empty()) throw Failure("no certificate block (-----BEGIN CERTIFICATE-----) in the PEM text");
  return ders;
}

std::string readDer(const std::string &path, Pem kind) {
  std::string der;
  try {
    der = derOf(readInput(path), kind);
  } catch (const Failure &e) {
    std::string text = e.what();
    if (text.rfind("cannot ", 0) == 0) throw;
    throw Failure(text + " (" + path + ")");
  }
  if (kind == Pem::Certificate && der.size() > static_cast<size_t>(BCertificate::MAX_DER))
    throw Failure("the certificate of " + path + " has " + std::to_string(der.size()) +
                  " bytes; the library takes certificates of at most " + std::to_string(BCertificate::MAX_DER));
  return der;
}

std::string pemOf(const std::string &der, const std::string &label) {
  std::string base64 = Base64::Encode(der), out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) out += base64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

namespace {

using PKeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)>;

// The key of a private key DER (any form OpenSSL reads) or of a
// SubjectPublicKeyInfo; null when it is neither.
PKeyPtr parseKey(const std::string &der, bool isPrivate) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  long n = static_cast<long>(der.size());
  return PKeyPtr(isPrivate ? d2i_AutoPrivateKey(nullptr, &p, n) : d2i_PUBKEY(nullptr, &p, n), &EVP_PKEY_free);
}

// The bytes an i2d function wrote (len, or 0 or less when it failed), with
// its buffer wiped and freed.
std::string takeDer(unsigned char *out, int len) {
  if (len <= 0) return std::string();
  std::string der(reinterpret_cast<char *>(out), static_cast<size_t>(len));
  OPENSSL_clear_free(out, static_cast<size_t>(len));
  return der;
}

}  // namespace

std::string pkcs1Key(const std::string &der, bool isPrivate) {
  PKeyPtr key = parseKey(der, isPrivate);
  if (!key) {
    // PKCS#1 itself.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
    if (isPrivate || !key) return std::string();
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::string();
  unsigned char *out = nullptr;
  int len = isPrivate ? i2d_PrivateKey(key.get(), &out) : i2d_PublicKey(key.get(), &out);
  return takeDer(out, len);
}

std::string sm2Key(const std::string &der, bool isPrivate) {
  PKeyPtr key = parseKey(der, isPrivate);
  if (!key) {
    // The bare point, as the library and certificates give it.
    bool point = !isPrivate && der.size() == static_cast<size_t>(BSM2_POINT_SIZE) && der[0] == '\x04';
    return point ? der : std::string();
  }
  // OpenSSL names an SM2 key "SM2" or an EC key on the SM2 curve.
  char group[32] = "";
  size_t groupLen = 0;
  if ((!EVP_PKEY_is_a(key.get(), "SM2") && !EVP_PKEY_is_a(key.get(), "EC")) ||
      EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLen) != 1 ||
      std::string(group) != "SM2")
    return std::string();
  if (!isPrivate) {
    // The uncompressed point, whatever form the file held.
    unsigned char point[BSM2_POINT_SIZE];
    size_t len = 0;
    if (EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1 ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len) != 1 ||
        len != sizeof point)
      return std::string();
    return std::string(reinterpret_cast<char *>(point), len);
  }
  // SEC1 with the named curve (a PKCS#8 key holds it without).
  unsigned char *out = nullptr;
  int len = i2d_PrivateKey(key.get(), &out);
  return takeDer(out, len);
}

const char kPrivateKeyForms[] =
    "a private key is read as RSA (PKCS#1 or PKCS#8) or SM2 (PKCS#8, or SEC1 as \"EC PRIVATE KEY\" or \"SM2 PRIVATE "
    "KEY\"), in DER or PEM, not encrypted";

bool confirm(const std::string &question) {
  if (!platform::isTerminal(platform::StdStream::In) || !platform::isTerminal(platform::StdStream::Err)) return false;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

std::string closest(const std::string &word, const std::vector<std::string> &candidates) {
  // Edit distance, with a swap of two neighbours counted as one edit.
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  // Leading dashes of options are not compared.
  auto bare = [](const std::string &s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string w = bare(word);
  std::string best;
  size_t bestDistance = std::max<size_t>(1, w.size() / 3) + 1;
  for (const std::string &c : candidates) {
    size_t dist = distance(w, bare(c));
    bool prefix = w.size() >= 2 && bare(c).rfind(w, 0) == 0;
    if (prefix) dist = std::min<size_t>(dist, 1);
    if (dist < bestDistance) {
      bestDistance = dist;
      best = c;
    }
  }
  return best;
}

namespace {

int checkedLength(size_t n) {
  if (n > kLibraryLimit) tooLarge("the input", std::to_string(n));
  return static_cast<int>(n);
}

}  // namespace

int len32(const std::string &s) { return checkedLength(s.size()); }
int len32(const Input &in) { return checkedLength(in.size()); }

std::string jsonString(const std::string &utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string example(const std::string &lines) { return "\nExample:\n" + lines; }

struct Progress::Ticker {
  std::string what;
  size_t total = 0;
  std::atomic<size_t> done{0};
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread thread;

  void run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m);
    const char spin[] = "|/-\\";
    for (int n = 0; !cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return finished; }); ++n) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      size_t d = done.load();
      if (total && d)
        std::fprintf(stderr, "\rqlcrypt: %s %3.0f%% of %.1f MiB %c %.1f s\033[K", what.c_str(),
                     100.0 * static_cast<double>(d) / static_cast<double>(total),
                     static_cast<double>(total) / (1 << 20), spin[n % 4], s);
      else if (total)
        std::fprintf(stderr, "\rqlcrypt: %s %.1f MiB %c %.1f s\033[K", what.c_str(),
                     static_cast<double>(total) / (1 << 20), spin[n % 4], s);
      else
        std::fprintf(stderr, "\rqlcrypt: %s %c %.1f s\033[K", what.c_str(), spin[n % 4], s);
      std::fflush(stderr);
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
};

Progress::Progress(const std::string &what, size_t bytes) {
  if (bytes < kProgressThreshold) return;
  start(what, bytes);
}

Progress::Progress(const std::string &what) { start(what, 0); }

void Progress::start(const std::string &what, size_t bytes) {
  if (!platform::isTerminal(platform::StdStream::Err)) return;
  ticker_ = std::make_unique<Ticker>();
  ticker_->what = what;
  ticker_->total = bytes;
  ticker_->thread = std::thread([t = ticker_.get()] { t->run(); });
}

void Progress::advance(size_t bytes) {
  if (ticker_) ticker_->done = bytes;
}

Progress::~Progress() {
  if (!ticker_) return;
  {
    std::lock_guard<std::mutex> lock(ticker_->m);
    ticker_->finished = true;
  }
  ticker_->cv.notify_all();
  ticker_->thread.join();
}

}  // namespace cli
