// The token entry points. Each runs one complete token session (open,
// select, operate, close) and never lets an exception out.
#include "token/token_exports.h"

#include <openssl/crypto.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "codec/base64.h"
#include "crypto/secret.h"
#include "platform/caller_memory.h"
#include "platform/critical_section.h"
#include "platform/library_state.h"
#include "platform/settings.h"
#include "token/token_library.h"
#include "token/token_session.h"

namespace {

const char kBadArgument[] = "invalid argument";
const char kTokenFailed[] = "token operation failed";
// GBK: "QLCR033 修改证书密码出错:" and the others.
const char kChangePinFailed[] = "QLCR033 \xd0\xde\xb8\xc4\xd6\xa4\xca\xe9\xc3\xdc\xc2\xeb\xb3\xf6\xb4\xed:";
// This text and its neighbours ending in a colon are prefixes, completed with the session's own
// error text.
const char kSignCertFailed[] = "QLCR023 \xd0\xb4\xc8\xeb\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:";
const char kEncKeyFailed[] = "QLCR024 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xc3\xdc\xd4\xbf\xca\xb1\xca\xa7\xb0\xdc:";
const char kEncCertFailed[] = "QLCR025 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:";
// Used alone, when TokenNumber catches an exception; errors reported by the session are copied
// there without a prefix.
const char kNumberFailed[] = "QLCR039 \xc8\xa1\xd6\xa4\xca\xe9\xd0\xf2\xba\xc5\xb3\xf6\xb4\xed.";

// Texts written into a caller's error buffer are cut to this many bytes
// (terminator included); the caller's buffer must hold at least that much.
const size_t kErrorBufferSize = 256;

const unsigned char kSelected = 0;
const unsigned char kNotSelected = 254;

// A null buffer means the caller wants no text, so callers need not test for it.
void copyError(char *error, const std::string &text) {
  if (!error) return;
  // Cut at a character boundary: a GBK lead byte takes its trail byte along.
  size_t n = 0;
  while (n < text.size()) {
    size_t step = static_cast<unsigned char>(text[n]) >= 0x81 && n + 1 < text.size() ? 2 : 1;
    // One byte is kept for the terminator. With 254 bytes taken and a two-byte character next, 256
    // exceeds 255, so the text ends at 254 instead of splitting the character.
    if (n + step > kErrorBufferSize - 1) break;
    n += step;
  }
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// The text lives in the session, so it has to be fetched before the session goes out of scope.
std::string lastError(TokenSession &s) {
  std::string text;
  s.GetLastErrorText(text);
  return text;
}

// A null pointer is accepted only with length zero; a negative length is always refused.
bool validBytes(const unsigned char *p, int len) { return len >= 0 && (p || len == 0); }

std::string bytes(const unsigned char *p, int len) {
  // The length test also keeps a null pointer, allowed for empty input, away from the string
  // constructor. Embedded zero bytes are kept.
  return len > 0 ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(len)) : std::string();
}

// Allocated output: the caller's memory when *out is set, else length + 1
// zero-filled bytes from the library; result and length copied out.
bool giveAllocated(const std::string &result, unsigned char **out, int *outLen) {
  // The limit leaves room for the extra byte: the largest accepted result plus one is exactly the
  // int maximum.
  if (!out || !outLen || result.size() > 0x7FFFFFFE) return false;
  unsigned char *buf = *out;
  if (!buf) {
    buf = static_cast<unsigned char *>(platform::allocateForCaller(result.size() + 1));
    if (!buf) return false;
    *out = buf;
  }
  *outLen = static_cast<int>(result.size());
  // Memory supplied by the caller must hold this extra byte too, though outLen does not count it:
  // a 10-byte result writes 11 bytes and reports 10. outLen is only written, so it cannot convey a
  // capacity.
  std::memset(buf, 0, result.size() + 1);
  std::memcpy(buf, result.data(), result.size());
  return true;
}

// Plain caller buffer: exactly the result's length, zeroed then filled.
bool giveBuffer(const std::string &result, unsigned char *out, int *outLen) {
  // No terminator is added here, so the limit is the int maximum itself. The caller must provide
  // room for the whole result, as the incoming outLen is not read.
  if (!out || !outLen || result.size() > 0x7FFFFFFF) return false;
  std::memset(out, 0, result.size());
  std::memcpy(out, result.data(), result.size());
  *outLen = static_cast<int>(result.size());
  return true;
}

// The allocated output of an entry point with an error buffer: 1, or 0 with a text.
int giveResult(const std::string &result, unsigned char **out, int *outLen, char *error) {
  if (giveAllocated(result, out, outLen)) return 1;
  copyError(error, kBadArgument);
  return 0;
}

// A PIN taken from the caller for the length of one call; wiped when it goes.
using PinText = qlcrypt::Secret;

// An empty PIN is what the entry points pass when their caller supplies none.
unsigned char selectToken(TokenSession &s, const std::string &pin) {
  return s.Select(pin, "", "") == 0 ? kSelected : kNotSelected;
}

unsigned char selectToken(TokenSession &s, const char *pin) {
  PinText p(pin);
  return selectToken(s, p.str());
}

// The two signing entry points: the whole session under the signing lock.
template <typename Op>
int signUnderLock(const char *pin, const unsigned char *data, int len, unsigned char **out, int *outLen,
                  char *error, Op op) {
  // Arguments are checked before the lock is taken, so a malformed call never waits for a
  // signature in progress.
  if (!pin || !validBytes(data, len) || !out || !outLen) {
    copyError(error, kBadArgument);
    return 0;
  }
  // Two levels are needed: the inner handler runs with the lock still held, while the outer one
  // catches a failure to take the lock or an exception thrown by the inner handler itself.
  try {
    // Declared first so that it is closed after the lock is left.
    std::optional<TokenSession> s;
    platform::CriticalSectionGuard guard(platform::tokenSignLock());
    try {
      // Opened only once the lock is held; constructing the session at its declaration would put
      // that outside the lock.
      s.emplace();
      if (selectToken(*s, pin) != kSelected) {
        copyError(error, lastError(*s));
        return 0;
      }
      std::string result;
      if (op(*s, bytes(data, len), result) != 0) {
        copyError(error, lastError(*s));
        return 0;
      }
      return giveResult(result, out, outLen, error);
    } catch (...) {
      // The guard is still alive here, so after an exception the session is closed under the lock,
      // unlike on the ordinary exits. The test covers an exception from emplace, when there is no
      // session yet.
      if (s) s->Close();
      copyError(error, kTokenFailed);
      return 0;
    }
  } catch (...) {
    copyError(error, kTokenFailed);
    return 0;
  }
}

int changePin(const std::string &oldPin, const char *newPin, char *error) {
  try {
    TokenSession s;
    // Selection uses no PIN; the old one is handed over only in the change call below.
    if (selectToken(s, "") != kSelected) {
      copyError(error, lastError(s));
      return 0;
    }
    platform::BSTR o = TokenSession::toWide(oldPin), n = TokenSession::toWide(newPin);
    // The result is kept and examined after the loop, so both PIN copies are wiped and freed
    // whether the change worked or not.
    int32_t r = ZRBSign_ChangePasswd(o, n);
    for (platform::BSTR pin : {o, n}) {
      // SysStringLen counts characters, hence the multiplication. A null string has nothing to
      // wipe, and SysFreeString accepts null.
      if (pin) OPENSSL_cleanse(pin, platform::SysStringLen(pin) * sizeof(char16_t));
      platform::SysFreeString(pin);
    }
    if (r != 0) {
      copyError(error, kChangePinFailed + lastError(s));
      return 0;
    }
    return 1;
  } catch (...) {
    // The session is already gone here, so the prefix is copied without a session text.
    copyError(error, kChangePinFailed);
    return 0;
  }
}

}  // namespace

QLCRYPT_FLAT int TokenChangePin(const char *oldPin, const char *newPin, char *error) {
  if (!oldPin || !newPin) {
    copyError(error, kBadArgument);
    return 0;
  }
  PinText old(oldPin);
  return changePin(old.str(), newPin, error);
}

// Changes the PIN from the configured factory PIN, so the caller needs to supply only the new one.
QLCRYPT_FLAT int TokenSetFirstPin(const char *newPin, char *error) {
  if (!newPin) {
    copyError(error, kBadArgument);
    return 0;
  }
  std::string factory;
  // Reading the setting happens outside the handlers of changePin, so it needs its own to keep an
  // exception from reaching the caller.
  try {
    factory = platform::setting("FACTORY_PIN");
  } catch (...) {
    copyError(error, kChangePinFailed);
    return 0;
  }
  return changePin(factory, newPin, error);
}

QLCRYPT_FLAT int TokenRenewRequest(const char *pin, unsigned char **out, int *outLen, char *error) {
  if (!pin || !out || !outLen) {
    copyError(error, kBadArgument);
    return 0;
  }
  try {
    TokenSession s;
    if (selectToken(s, pin) != kSelected) {
      copyError(error, lastError(s));
      return 0;
    }
    std::string cert, request;
    // The certificate itself is not used afterwards; the lookup is a condition. Without a current
    // certificate the request is never generated and the caller gets the session's error.
    if (s.GetCurrentCert(0, cert) != 0 || s.GenCertReq(request) != 0) {
      copyError(error, lastError(s));
      return 0;
    }
    return giveResult(request, out, outLen, error);
  } catch (...) {
    copyError(error, kTokenFailed);
    return 0;
  }
}

QLCRYPT_FLAT void TokenCertField(const unsigned char *cert, int certLen, const char *field, const char *subField,
                                 unsigned char *out, int *outLen) {
  // There is no return value, and on failure outLen is left untouched. A caller who needs to
  // notice failure should set it to a recognizable value, such as -1, beforehand.
  if (!validBytes(cert, certLen) || !field || !subField || !out || !outLen) return;
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) return;
    std::string value;
    if (s.CertGetField(bytes(cert, certLen), field, subField, value) != 0) return;
    giveBuffer(value, out, outLen);
  } catch (...) {
  }
}

QLCRYPT_FLAT void TokenEnvelopeDecrypt(const char *pin, const unsigned char *envelope, int envelopeLen,
                                       unsigned char **out, int *outLen) {
  // Failures are silent here as well, and out and outLen keep their earlier values unless the
  // plaintext is delivered.
  if (!pin || !validBytes(envelope, envelopeLen) || !out || !outLen) return;
  try {
    TokenSession s;
    if (selectToken(s, pin) != kSelected) return;
    std::string plain;
    if (s.P7Decrypt(bytes(envelope, envelopeLen), plain) != 0) return;
    giveAllocated(plain, out, outLen);
  } catch (...) {
  }
}

QLCRYPT_FLAT void TokenSignCert(unsigned char *out, int *outLen) {
  if (!out || !outLen) return;
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) return;
    std::string cert;
    // Index 0 is the certificate that TokenState and TokenRenewRequest also look for;
    // TokenEnvelopeEncrypt uses index 1.
    if (s.GetCurrentCert(0, cert) != 0) return;
    giveBuffer(cert, out, outLen);
  } catch (...) {
  }
}

QLCRYPT_FLAT int TokenSign(const char *pin, const unsigned char *data, int len, unsigned char **out, int *outLen,
                           char *error) {
  return signUnderLock(pin, data, len, out, outLen, error,
                       [](TokenSession &s, const std::string &in, std::string &result) { return s.Sign(in, result); });
}

// Differs from TokenSign only in the session method called; both go through the same lock, so they
// also exclude each other.
QLCRYPT_FLAT int TokenMd5Sign(const char *pin, const unsigned char *data, int len, unsigned char **out,
                              int *outLen, char *error) {
  return signUnderLock(pin, data, len, out, outLen, error, [](TokenSession &s, const std::string &in, std::string &result) {
    return s.MD5Sign(in, result);
  });
}

// Installs in a fixed order: signing certificate, encryption key, encryption certificate. The
// first failure ends the call, and the prefix of its error text shows which step was reached.
QLCRYPT_FLAT int TokenInstallCerts(const char *pin, const unsigned char *signCert, int signCertLen,
                                   const unsigned char *encCert, int encCertLen, const unsigned char *encKey,
                                   int encKeyLen, char *error) {
  if (!pin || !validBytes(signCert, signCertLen) || !validBytes(encCert, encCertLen) ||
      !validBytes(encKey, encKeyLen)) {
    copyError(error, kBadArgument);
    return 0;
  }
  try {
    TokenSession s;
    if (selectToken(s, pin) != kSelected) {
      copyError(error, lastError(s));
      return 0;
    }
    // The signing certificate travels as Base64 in a wide string, whereas the encryption key and
    // certificate below are passed as the raw bytes received.
    platform::BSTR w = TokenSession::toWide(Base64::Encode(bytes(signCert, signCertLen)));
    int32_t r = ZRBSign_AcceptCert(w);
    // Freed before the result is tested, so the failure return does not leak it.
    platform::SysFreeString(w);
    if (r != 0) {
      copyError(error, kSignCertFailed + lastError(s));
      return 0;
    }
    std::string key = bytes(encKey, encKeyLen);
    int keyResult = s.AcceptEncryptCert(key, "KEY");
    // Wiped before the result is examined, so the failure return is covered too.
    if (!key.empty()) OPENSSL_cleanse(&key[0], key.size());
    if (keyResult != 0) {
      copyError(error, kEncKeyFailed + lastError(s));
      return 0;
    }
    if (s.AcceptEncryptCert(bytes(encCert, encCertLen), "CERT") != 0) {
      copyError(error, kEncCertFailed + lastError(s));
      return 0;
    }
    return 1;
  } catch (...) {
    copyError(error, kTokenFailed);
    return 0;
  }
}

QLCRYPT_FLAT void TokenEnvelopeEncrypt(const unsigned char *data, int len, const unsigned char *cert, int certLen,
                                       unsigned char **out, int *outLen) {
  // A null certificate selects the token's own; its length is then not read.
  if (!validBytes(data, len) || (cert && certLen < 0) || !out || !outLen) return;
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) return;
    std::string recipient;
    // The pointer decides, not the length: a non-null certificate of length 0 is passed on as an
    // empty recipient and does not fall back to the token's own.
    if (cert) {
      recipient = bytes(cert, certLen);
    } else if (s.GetCurrentCert(1, recipient) != 0) {
      return;
    }
    std::string envelope;
    if (s.P7Encrypt(bytes(data, len), recipient, envelope) != 0) return;
    giveAllocated(envelope, out, outLen);
  } catch (...) {
  }
}

QLCRYPT_FLAT int TokenType() {
  try {
    TokenSession s;
    // -1 stands for both a failed selection and an exception; otherwise the session's value is
    // passed through unchanged.
    if (selectToken(s, "") != kSelected) return -1;
    return s.GetTokenType();
  } catch (...) {
    return -1;
  }
}

QLCRYPT_FLAT int TokenSetLanguage(const char *code) {
  if (!code) return 0;
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) return 0;
    std::string c = code;
    // The match is exact, so "CHN" is refused. An unknown code returns before the lock and changes
    // nothing.
    if (c != "chn" && c != "eng" && c != "fan") return 0;
    // The token library's language and the code reported by TokenGetLanguage
    // change together, so racing setters cannot leave them apart.
    static std::mutex languageChange;
    std::lock_guard<std::mutex> g(languageChange);
    s.SetLang(c);
    platform::setTokenLanguage(c);
    return 1;
  } catch (...) {
    return 0;
  }
}

QLCRYPT_FLAT void TokenGetLanguage(char *out) {
  if (!out) return;
  try {
    std::string code = platform::tokenLanguage();
    // The terminator is copied too, so a three-letter code such as "eng" takes four bytes of the
    // caller's buffer.
    std::memcpy(out, code.c_str(), code.size() + 1);
  } catch (...) {
  }
}

// The first parameter is ignored. Unlike the certificate getters, this one reports failure through
// its return value and error text.
QLCRYPT_FLAT int TokenNumber(const void *, unsigned char *out, int *outLen, char *error) {
  if (!out || !outLen) {
    copyError(error, kBadArgument);
    return 0;
  }
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) {
      copyError(error, lastError(s));
      return 0;
    }
    std::string number;
    if (s.GetTokenNo(number) != 0) {
      copyError(error, lastError(s));
      return 0;
    }
    giveBuffer(number, out, outLen);
    return 1;
  } catch (...) {
    copyError(error, kNumberFailed);
    return 0;
  }
}

QLCRYPT_FLAT int TokenFind() {
  try {
    // Works without a session or a selection, and exceptions are turned into 0.
    return ZRBSign_QuickFindToken();
  } catch (...) {
    return 0;
  }
}

// Returns 0 when a current certificate exists, 3 when none exists and check is zero, 2 when none
// exists and the factory PIN is accepted, 1 when it is not, and -1 on failure.
QLCRYPT_FLAT int TokenState(int check, char *error) {
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) {
      copyError(error, lastError(s));
      return -1;
    }
    std::string cert;
    if (s.GetCurrentCert(0, cert) == 0) return 0;
    if (!check) return 3;
    // Reached only without a certificate and with check set, so a token already in use is never
    // tried with the factory PIN.
    return selectToken(s, platform::setting("FACTORY_PIN")) == kSelected ? 2 : 1;
  } catch (...) {
    copyError(error, kTokenFailed);
    return -1;
  }
}

void MyPublicKey(unsigned char *out, int *outLen, const unsigned char *cert, int *certLen) {
  // certLen is tested for null before validBytes reads through it. It is input only and is not
  // changed.
  if (!out || !outLen || !certLen || !validBytes(cert, *certLen)) return;
  try {
    TokenSession s;
    if (selectToken(s, "") != kSelected) return;
    std::string key;
    if (s.CertGetField(bytes(cert, *certLen), "publicKey", "", key) != 0) return;
    giveBuffer(key, out, outLen);
  } catch (...) {
  }
}
