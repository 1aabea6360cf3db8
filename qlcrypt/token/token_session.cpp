/*
 * Carries calls to a token library reached through a table of function pointers, turning byte
 * strings into wide strings on the way in and answers back into bytes on the way out. Binary data
 * such as certificates and envelopes crosses as Base64, while names, PINs and messages cross as
 * plain text. The constructor opens the library and the destructor closes it; in between, a
 * missing library makes most calls return a negative code. GetCurrentCert stores the certificate
 * that GenCertReq later reads its subject from, so it has to run first.
 */
#include "qlcrypt/token/token_session.h"

#include <cstring>
#include <limits>
#include <memory>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/internal/loaded_token_library.h"
#include "qlcrypt/token/internal/wide_of.h"

using platform::BSTR;
using platform::BStr;
using token::lost;
using token::wideOf;

namespace {

// GBK: "QLCR040 令牌库无法加载" (the token library cannot be loaded).
const char kNoLibrary[] = "QLCR040 \xc1\xee\xc5\xc6\xbf\xe2\xce\xde\xb7\xa8\xbc\xd3\xd4\xd8";

// The library's text as a byte string; false when it cannot be converted.
bool textOf(BSTR s, std::string &out) {
  // Cleared first, so callers that ignore the result see an empty text when the conversion fails.
  out.clear();
  std::unique_ptr<char[]> bytes(TokenSession::fromWide(s));
  if (!bytes) return false;
  // Assigning from a C string ends the text at the first zero byte.
  out = bytes.get();
  return true;
}

// Bytes to the library and bytes back, both ways in Base64: 0, or -1 when
// the library fails or the bytes cannot be handed over.
int bytesThroughToken(ZRBSign_Sign_fn call, const std::string &data, std::string &out) {
  out.clear();
  if (!call) return -1;
  // Base64 is plain ASCII, so zero bytes and bytes above 127 survive the wide string: 00 FF 10
  // travels as "AP8Q".
  const std::string encoded = Base64::Encode(data);
  BStr in = wideOf(encoded), w;
  // The input is checked before the call, so the library is not asked to work on data that did not
  // carry over.
  if (lost(in, encoded) || call(in.get(), w.out()) != 0) return -1;
  std::string text;
  textOf(w.get(), text);
  out = Base64::Decode(text);
  return 0;
}

// A text from the library through its out-parameter: 0, or failure when the
// library fails. A text that does not convert reads as empty.
int textFromToken(ZRBSign_GetTokenNo_fn call, std::string &text, int failure) {
  text.clear();
  BStr w;
  if (!call || call(w.out()) != 0) return failure;
  textOf(w.get(), text);
  return 0;
}

}  // namespace

TokenSession::TokenSession() { Open(); }

TokenSession::~TokenSession() {
  Close();
  selected = 0;
  open = 0;
  currentCertificate.clear();
}

BSTR TokenSession::toWide(const char *text) {
  if (!text) return nullptr;
  const platform::Secret copy(text);  // may be a PIN
  return toWide(copy.str());
}

BSTR TokenSession::toWide(const std::string &text) {
  std::u16string w;
  BSTR out = nullptr;
  // Empty text gives null just as a failed conversion does, so null alone does not tell a caller
  // which it was. The caller frees the result with SysFreeString.
  if (platform::ansiToWide(text, w) && !w.empty())
    out = platform::SysAllocStringLen(w.data(), static_cast<unsigned>(w.size()));
  platform::wipe(w);  // the text may be a PIN
  return out;
}

// Converts the whole counted length, zero units included, and ends the bytes with a zero. The
// caller releases the result with delete[]; null means a null input or a failed conversion.
char *TokenSession::fromWide(BSTR text) {
  if (!text) return nullptr;
  std::string bytes;
  if (!platform::wideToAnsi(std::u16string_view(text, platform::SysStringLen(text)), bytes)) return nullptr;
  char *out = new char[bytes.size() + 1];
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

// The session counts as open even when no library was found, so a further call does not try again
// until Close has run. That is why the other methods test library_ and not open.
void TokenSession::Open() {
  if (open) return;
  library_ = tokenLibrary();
  if (library_) library_->Init(&handle);
  open = 1;
}

void TokenSession::Close() {
  if (open && library_) library_->Close(handle);
  open = 0;
  // Dropping the pointer makes later calls fail instead of reaching the library with a closed
  // handle.
  library_ = nullptr;
}

int TokenSession::Select(const std::string &a, const std::string &b, const std::string &c) {
  BStr wa = wideOf(a), wb = wideOf(b), wc = wideOf(c);
  if (!library_ || library_->SelectToken(wa.get(), wb.get(), wc.get()) != 0) {
    // A failed selection also cancels an earlier successful one.
    selected = 0;
    return -2;
  }
  selected = 1;
  return 0;
}

int TokenSession::GetLastErrorText(std::string &text) {
  if (library_) return textFromToken(library_->GetLastError, text, -1);
  // Still returns 0, so the caller has a message to show when there is no library to ask.
  text = kNoLibrary;
  return 0;
}

int TokenSession::GetTokenNo(std::string &text) { return textFromToken(library_ ? library_->GetTokenNo : nullptr, text, -2); }

// Reads an optional sign, then decimal digits or, after 0x, hexadecimal ones, and stops at the
// first other character. "-0x10" gives -16, "12ab" gives 12, and text without digits gives 0.
int32_t TokenSession::ParseTokenType(const std::string &text) {
  const char *p = text.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  long long v = 0;
  // One above the largest int32_t, because the smallest is that far below zero. "-3000000000" is
  // held at 2147483648 and negated to -2147483648; without the sign, the last check lowers it to
  // 2147483647.
  const long long cap = static_cast<long long>(std::numeric_limits<int32_t>::max()) + 1;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    v = v * base + d;
    if (v > cap) v = cap;  // saturates instead of overflowing
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int TokenSession::GetTokenType() {
  std::string text;
  return textFromToken(library_ ? library_->GetTokenType : nullptr, text, -1) == 0 ? ParseTokenType(text) : -1;
}

int TokenSession::GetCurrentCert(int selector, std::string &out) {
  out.clear();
  // Forgotten before the call, so a failure does not leave the previous certificate for GenCertReq
  // to use.
  currentCertificate.clear();
  BStr w;
  if (!library_ || library_->GetCurrentCert(w.out(), selector) != 0) return -1;
  std::string text;
  textOf(w.get(), text);
  currentCertificate = Base64::Decode(text);
  out = currentCertificate;
  return 0;
}

int TokenSession::CertGetField(const std::string &certificate, const std::string &field,
                               const std::string &subField, std::string &out) {
  out.clear();
  BStr cert = wideOf(Base64::Encode(certificate)), f = wideOf(field), sub = wideOf(subField), w;
  if (!library_ || library_->CertGetField(cert.get(), f.get(), sub.get(), w.out()) != 0) return -1;
  std::string text;
  // No string at all is an empty value and succeeds; only a string that does not convert gives -2.
  if (w.get() && !textOf(w.get(), text)) return -2;
  out = Base64::Decode(text);
  return 0;
}

int TokenSession::Sign(const std::string &data, std::string &out) {
  return bytesThroughToken(library_ ? library_->Sign : nullptr, data, out);
}

// Unlike Sign, the text goes in as it is and the answer is kept as the library's text, with no
// Base64 step on either side.
int TokenSession::MD5Sign(const std::string &text, std::string &out) {
  out.clear();
  BStr in = wideOf(text), w;
  if (lost(in, text) || !library_ || library_->MD5Sign(in.get(), w.out()) != 0) return -1;
  textOf(w.get(), out);
  return 0;
}

int TokenSession::P7Encrypt(const std::string &first, const std::string &second, std::string &out) {
  out.clear();
  const std::string textA = Base64::Encode(first), textB = Base64::Encode(second);
  BStr a = wideOf(textA), b = wideOf(textB), w;
  if (lost(a, textA) || lost(b, textB) || !library_ || library_->P7Encrypt(a.get(), b.get(), w.out()) != 0) return -1;
  std::string text;
  textOf(w.get(), text);
  out = Base64::Decode(text);
  return 0;
}

int TokenSession::P7Decrypt(const std::string &data, std::string &out) {
  return bytesThroughToken(library_ ? library_->P7Decrypt : nullptr, data, out);
}

int TokenSession::GenCertReq(std::string &out) {
  out.clear();
  static const char *const kParts[] = {"C", "O", "OU", "ST", "L", "EMail", "CN"};
  std::string values[7];
  // Results are ignored because CertGetField empties its output first, so a missing field goes
  // into the request as an empty string. The order of kParts must match the indexes used below.
  for (int i = 0; i < 7; ++i) CertGetField(currentCertificate, "subject", kParts[i], values[i]);
  // OpenSSL names the e-mail attribute "emailAddress" only; without this the
  // renewal request would lose the address.
  if (values[5].empty()) CertGetField(currentCertificate, "subject", "emailAddress", values[5]);
  BStr c = wideOf(values[0]), o = wideOf(values[1]), ou = wideOf(values[2]), st = wideOf(values[3]),
       l = wideOf(values[4]), email = wideOf(values[5]), cn = wideOf(values[6]), w;
  if (!library_ || library_->GenCertReq(c.get(), o.get(), ou.get(), st.get(), l.get(), email.get(), cn.get(), 0, w.out()) != 0)
    return -2;
  std::string text;
  textOf(w.get(), text);
  out = Base64::Decode(text);
  return 0;
}

int TokenSession::AcceptEncryptCert(const std::string &data, const std::string &kind) {
  const platform::Secret text(Base64::Encode(data));  // may be a private key
  BStr in = wideOf(text.str()), k = wideOf(kind);
  if (lost(in, text.str())) return -2;
  // A missing library and a refusal by it give the same -2 as input that could not be converted.
  return library_ && library_->AcceptEncryptCert(in.get(), k.get()) == 0 ? 0 : -2;
}

int TokenSession::SetLang(const std::string &code) {
  char buf[100] = {0};
  // Copies at most 99 bytes, so the zero-filled buffer stays terminated; a longer code is cut.
  std::memcpy(buf, code.data(), code.size() < sizeof buf ? code.size() : sizeof buf - 1);
  if (library_) library_->SetLang(buf);
  return 0;
}
