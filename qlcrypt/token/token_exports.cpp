// The token entry points. Each runs one complete token session (open,
// select, operate, close) inside the boundary guard.
#include <cstring>
#include <optional>
#include <string>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/internal/critical_section.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/internal/loaded_token_library.h"
#include "qlcrypt/token/internal/process_state.h"
#include "qlcrypt/token/internal/wide_of.h"
#include "qlcrypt/token/token_session.h"

namespace {

using exports::bytes;
using exports::giveAllocated;
using exports::giveBuffer;
using exports::guard;
using exports::validBytes;
using exports::writeError;
// A PIN taken from the caller for the length of one call; wiped when it goes.
using PinText = platform::Secret;

// The entry points take the error buffer as a bare pointer without a length, so the size used here
// and the size published in the flat header have to be the same constant.
static_assert(exports::kErrorBufferSize == QLCRYPT_ERROR_BUFFER_SIZE, "one error buffer size");

// The two English texts are for failures for which the token library has no text: arguments
// refused before a session opens, and a body that the guard had to give up.
const char kBadArgument[] = "invalid argument";
const char kTokenFailed[] = "token operation failed";
// GBK: "QLCR033 修改证书密码出错:" and the others.
const char kChangePinFailed[] = "QLCR033 \xd0\xde\xb8\xc4\xd6\xa4\xca\xe9\xc3\xdc\xc2\xeb\xb3\xf6\xb4\xed:";
// These three prefixes tell which step of TokenInstallCerts failed: the signing certificate, the
// encryption key or the encryption certificate. Each ends with a colon because tokenFailure
// appends the token library's own text.
const char kSignCertFailed[] = "QLCR023 \xd0\xb4\xc8\xeb\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:";
const char kEncKeyFailed[] = "QLCR024 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xc3\xdc\xd4\xbf\xca\xb1\xca\xa7\xb0\xdc:";
const char kEncCertFailed[] = "QLCR025 \xd0\xb4\xc8\xeb\xbc\xd3\xc3\xdc\xd6\xa4\xca\xe9\xca\xb1\xca\xa7\xb0\xdc:";
// Unlike the prefixes above this text stands alone: TokenNumber uses it when the guard gives up,
// while a failure that the token library reports goes out in the library's words.
const char kNumberFailed[] = "QLCR039 \xc8\xa1\xd6\xa4\xca\xe9\xd0\xf2\xba\xc5\xb3\xf6\xb4\xed.";

// Writes a text into the error buffer and gives the failure value.
template <typename R = int>
R failWith(char *error, const char *text, R failure = 0) {
  // The failure value is a parameter because not every entry point fails with 0: TokenState passes
  // -1.
  writeError(error, text);
  return failure;
}

// The token library's text of its last failure, after prefix, into the error
// buffer (when there is one); gives 0.
int tokenFailure(TokenSession &s, char *error, const char *prefix = "") {
  // The text is asked from the session whose call failed, so this has to run while that session is
  // still open. Without a buffer the library is not asked at all.
  if (!error) return 0;
  std::string text;
  s.GetLastErrorText(text);
  writeError(error, prefix + text);
  return 0;
}

// Selects the token with the PIN (empty: no PIN); false after a failure, with
// the token library's text in the error buffer.
bool selectToken(TokenSession &s, const std::string &pin, char *error = nullptr) {
  // Select gives 0 for success. Entry points that only read public things, such as certificates
  // and the number, pass an empty PIN, and the token is then selected without a PIN check.
  if (s.Select(pin, "", "") == 0) return true;
  tokenFailure(s, error);
  return false;
}

// For a caller's PIN as a C string: the copy lives in a PinText for the length of the selection
// and is wiped afterwards. A literal "" also lands in this overload, as it needs no conversion to
// std::string.
bool selectToken(TokenSession &s, const char *pin, char *error = nullptr) {
  PinText p(pin);
  return selectToken(s, p.str(), error);
}

// The allocated output of an entry point with an error buffer: 1, or 0 with a text.
int giveResult(const std::string &result, unsigned char **out, int *outLen, char *error) {
  // The caller sets *out before the call: null asks for a buffer that the caller later releases
  // with the library's free function, any other pointer is taken as the caller's own buffer and
  // filled in place.
  return giveAllocated(result, out, outLen) ? 1 : failWith(error, kBadArgument);
}

// The two signing entry points: the whole session under the signing lock.
template <typename Op>
int signUnderLock(const char *pin, const unsigned char *data, int len, unsigned char **out, int *outLen,
                  char *error, Op op) {
  // Checked before the lock is taken and a session opened. A null data pointer with length 0 is
  // accepted as empty data; a negative length, or null with a length above 0, is not.
  if (!pin || !validBytes(data, len) || !out || !outLen) return failWith(error, kBadArgument);
  return guard(
      0,
      [&] {
        // Declared first so that it is closed after the lock is left.
        std::optional<TokenSession> s;
        // From here to the return, selection, signing and the fetching of the error text belong to
        // one caller. Every return below leaves the lock, so a failed selection does not block the
        // next signer.
        platform::CriticalSectionGuard lock(token::signLock());
        // The session opens under the lock. With a plain TokenSession in the optional's place it
        // would open before the lock was taken.
        s.emplace();
        if (!selectToken(*s, pin, error)) return 0;
        std::string result;
        // op gives 0 for success. A failure's text is fetched here, still under the lock and
        // before the session closes.
        if (op(*s, bytes(data, len), result) != 0) return tokenFailure(*s, error);
        return giveResult(result, out, outLen, error);
      },
      [&] { return failWith(error, kTokenFailed); });
}

// Shared by TokenChangePin and TokenSetFirstPin, which differ only in where the old PIN comes
// from.
int changePin(const std::string &oldPin, const char *newPin, char *error) {
  return guard(
      0,
      [&] {
        TokenSession s;
        // Selected without a PIN: the old PIN goes to ChangePasswd itself, which checks it.
        if (!selectToken(s, "", error)) return 0;
        platform::BStr o = token::wideOf(oldPin), n = token::wideOf(newPin);
        // With no library loaded, -1 stands in for its answer, so that case takes the same failure
        // path.
        int32_t r = s.library() ? s.library()->ChangePasswd(o.get(), n.get()) : -1;
        return r == 0 ? 1 : tokenFailure(s, error, kChangePinFailed);
      },
      [&] { return failWith(error, kChangePinFailed); });
}

}  // namespace

QLCRYPT_FLAT int QLCRYPT_CALL TokenChangePin(const char *oldPin, const char *newPin, char *error) {
  if (!oldPin || !newPin) return failWith(error, kBadArgument);
  // This guard surrounds the one in changePin because the copy of the old PIN is made before
  // changePin is entered.
  return guard(
      0,
      [&] {
        PinText old(oldPin);
        return changePin(old.str(), newPin, error);
      },
      [&] { return failWith(error, kChangePinFailed); });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenSetFirstPin(const char *newPin, char *error) {
  if (!newPin) return failWith(error, kBadArgument);
  // The configured factory PIN serves as the old PIN, so this works as long as the token still has
  // it. A second call fails, because the first has replaced that PIN.
  return guard(
      0, [&] { return changePin(platform::setting("FACTORY_PIN"), newPin, error); },
      [&] { return failWith(error, kChangePinFailed); });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenRenewRequest(const char *pin, unsigned char **out, int *outLen, char *error) {
  if (!pin || !out || !outLen) return failWith(error, kBadArgument);
  return guard(
      0,
      [&] {
        TokenSession s;
        if (!selectToken(s, pin, error)) return 0;
        std::string cert, request;
        // The certificate is fetched but not handed out: having one is the condition for a
        // renewal. The || stops before GenCertReq when it is missing, and the text of whichever
        // call failed goes out.
        if (s.GetCurrentCert(0, cert) != 0 || s.GenCertReq(request) != 0) return tokenFailure(s, error);
        return giveResult(request, out, outLen, error);
      },
      [&] { return failWith(error, kTokenFailed); });
}

QLCRYPT_FLAT void QLCRYPT_CALL TokenCertField(const unsigned char *cert, int certLen, const char *field,
                                              const char *subField, unsigned char *out, int *outLen) {
  // There is no return value. On a bad argument or a failure nothing is stored, so the caller can
  // tell only by presetting outLen and looking whether it changed.
  if (!validBytes(cert, certLen) || !field || !subField || !out || !outLen) return;
  guard([&] {
    TokenSession s;
    std::string value;
    if (selectToken(s, "") && s.CertGetField(bytes(cert, certLen), field, subField, value) == 0)
      giveBuffer(value, out, outLen);
  });
}

QLCRYPT_FLAT void QLCRYPT_CALL TokenEnvelopeDecrypt(const char *pin, const unsigned char *envelope,
                                                    int envelopeLen, unsigned char **out, int *outLen) {
  if (!pin || !validBytes(envelope, envelopeLen) || !out || !outLen) return;
  guard([&] {
    TokenSession s;
    std::string plain;
    // No token, a wrong PIN and an unreadable envelope look the same to the caller: out and outLen
    // stay as they were.
    if (selectToken(s, pin) && s.P7Decrypt(bytes(envelope, envelopeLen), plain) == 0)
      giveAllocated(plain, out, outLen);
  });
}

QLCRYPT_FLAT void QLCRYPT_CALL TokenSignCert(unsigned char *out, int *outLen) {
  if (!out || !outLen) return;
  guard([&] {
    TokenSession s;
    std::string cert;
    // Certificate 0 is the signing certificate; number 1, used by TokenEnvelopeEncrypt, is the
    // encryption certificate.
    if (selectToken(s, "") && s.GetCurrentCert(0, cert) == 0) giveBuffer(cert, out, outLen);
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenSign(const char *pin, const unsigned char *data, int len, unsigned char **out,
                                        int *outLen, char *error) {
  return signUnderLock(pin, data, len, out, outLen, error,
                       [](TokenSession &s, const std::string &in, std::string &result) { return s.Sign(in, result); });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenMd5Sign(const char *pin, const unsigned char *data, int len,
                                           unsigned char **out, int *outLen, char *error) {
  // The result is the signature as Base64 text, whereas TokenSign gives the raw bytes, 128 of them
  // for a 1024-bit key.
  return signUnderLock(pin, data, len, out, outLen, error, [](TokenSession &s, const std::string &in, std::string &result) {
    return s.MD5Sign(in, result);
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenInstallCerts(const char *pin, const unsigned char *signCert, int signCertLen,
                                                const unsigned char *encCert, int encCertLen,
                                                const unsigned char *encKey, int encKeyLen, char *error) {
  if (!pin || !validBytes(signCert, signCertLen) || !validBytes(encCert, encCertLen) ||
      !validBytes(encKey, encKeyLen))
    return failWith(error, kBadArgument);
  return guard(
      0,
      [&] {
        // One session carries all three steps: signing certificate, encryption key, encryption
        // certificate. A failed step ends the call and the later ones are not tried; nothing here
        // takes back a step that was already accepted. The prefix of the error text tells how far
        // it got.
        TokenSession s;
        if (!selectToken(s, pin, error)) return 0;
        platform::BStr w = token::wideOf(Base64::Encode(bytes(signCert, signCertLen)));
        int32_t r = s.library() ? s.library()->AcceptCert(w.get()) : -1;
        if (r != 0) return tokenFailure(s, error, kSignCertFailed);
        // The private key is held in a wiped copy like a PIN. The cast cannot meet a negative
        // length, as validBytes has refused those above.
        PinText key(encKey, static_cast<size_t>(encKeyLen));
        // The key goes in before its certificate, so a key that is refused ends the call before
        // the certificate is offered.
        if (s.AcceptEncryptCert(key.str(), "KEY") != 0) return tokenFailure(s, error, kEncKeyFailed);
        if (s.AcceptEncryptCert(bytes(encCert, encCertLen), "CERT") != 0)
          return tokenFailure(s, error, kEncCertFailed);
        return 1;
      },
      [&] { return failWith(error, kTokenFailed); });
}

QLCRYPT_FLAT void QLCRYPT_CALL TokenEnvelopeEncrypt(const unsigned char *data, int len, const unsigned char *cert,
                                                    int certLen, unsigned char **out, int *outLen) {
  // A null certificate selects the token's own; its length is then not read.
  if (!validBytes(data, len) || (cert && certLen < 0) || !out || !outLen) return;
  guard([&] {
    TokenSession s;
    if (!selectToken(s, "")) return;
    std::string recipient;
    if (cert) {
      // A given certificate needs nothing from the token, yet a token has to be selected above for
      // the call to work.
      recipient = bytes(cert, certLen);
    } else if (s.GetCurrentCert(1, recipient) != 0) {
      return;
    }
    std::string envelope;
    if (s.P7Encrypt(bytes(data, len), recipient, envelope) == 0) giveAllocated(envelope, out, outLen);
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenType(void) {
  return guard(-1, [] {
    TokenSession s;
    // -1 is both the answer without a usable token and the guard's fallback.
    return selectToken(s, "") ? s.GetTokenType() : -1;
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenSetLanguage(const char *code) {
  if (!code) return 0;
  return guard(0, [&] {
    TokenSession s;
    if (!selectToken(s, "")) return 0;
    std::string c = code;
    // The code must match exactly, in lower case. The token is selected first, so without a token
    // even a valid code gives 0 and the language stays.
    if (c != "chn" && c != "eng" && c != "fan") return 0;
    // The token library's language and the code reported by TokenGetLanguage
    // change together, so racing setters cannot leave them apart.
    token::setLanguage(c, [&] { s.SetLang(c); });
    return 1;
  });
}

QLCRYPT_FLAT void QLCRYPT_CALL TokenGetLanguage(char *out) {
  if (!out) return;
  guard([&] {
    std::string code = token::language();
    // Copies the closing zero as well: the codes have three letters, so the caller needs room for
    // 4 bytes. No token is needed here, unlike in TokenSetLanguage.
    std::memcpy(out, code.c_str(), code.size() + 1);
  });
}

// The first parameter has no name and is ignored, so callers may pass null.
QLCRYPT_FLAT int QLCRYPT_CALL TokenNumber(const void *, unsigned char *out, int *outLen, char *error) {
  if (!out || !outLen) return failWith(error, kBadArgument);
  return guard(
      0,
      [&] {
        TokenSession s;
        if (!selectToken(s, "", error)) return 0;
        std::string number;
        if (s.GetTokenNo(number) != 0) return tokenFailure(s, error);
        giveBuffer(number, out, outLen);
        return 1;
      },
      [&] { return failWith(error, kNumberFailed); });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenFind(void) {
  return guard(0, [] {
    const TokenLibrary *library = tokenLibrary();
    // Asks the library without opening a session, so a locked token is counted too. Without a
    // library the answer is 0 tokens.
    return library ? static_cast<int>(library->QuickFindToken()) : 0;
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL TokenState(int check, char *error) {
  return guard(
      -1,
      [&] {
        TokenSession s;
        if (!selectToken(s, "", error)) return -1;
        std::string cert;
        // A token with a signing certificate is in state 0 whatever check says. Without one the
        // answer is 3 when no check is asked for, 2 when the factory PIN still opens the token and
        // 1 when it does not; -1 means that no token could be selected.
        if (s.GetCurrentCert(0, cert) == 0) return 0;
        if (!check) return 3;
        // A refusal is an answer here and not an error, so no buffer is passed and the caller's
        // error text stays as it was.
        return selectToken(s, platform::setting("FACTORY_PIN")) ? 2 : 1;
      },
      [&] { return failWith(error, kTokenFailed, -1); });
}

QLCRYPT_EXTERN_C QLCRYPT_API void QLCRYPT_CALL MyPublicKey(unsigned char *out, int *outLen, const unsigned char *cert, int *certLen) {
  // certLen is a pointer, so it has to be tested for null before validBytes reads through it; the
  // order of these conditions matters.
  if (!out || !outLen || !certLen || !validBytes(cert, *certLen)) return;
  guard([&] {
    TokenSession s;
    std::string key;
    // The same field that TokenCertField gives for "publicKey". The certificate comes from the
    // caller, but a token must be present to read it.
    if (selectToken(s, "") && s.CertGetField(bytes(cert, *certLen), "publicKey", "", key) == 0)
      giveBuffer(key, out, outLen);
  });
}
