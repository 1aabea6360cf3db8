// The software token behind the ZRBSign_* functions.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "exports/internal/boundary.h"
#include "exports/zrbsign.h"
#include "platform/bstr.h"
#include "platform/textconv.h"
#include "token/softtoken/internal/cert_field.h"
#include "token/softtoken/provision.h"
#include "token/softtoken/internal/token_ops.h"

namespace tessel {
namespace {

using platform::BSTR;

struct Session {
  std::u16string lastError;
  bool selected = false;
  std::string folder;
  std::string number;
  // Set after a verified PIN: the wrapping key and the verifier it belongs to.
  bool pinVerified = false;
  Secret kek;
  std::string salt;
  std::string verifier;

  void deselect() {
    selected = false;
    pinVerified = false;
    kek.wipe();
    salt.clear();
    verifier.clear();
  }
};

std::mutex tableMutex;
std::map<int32_t, std::shared_ptr<Session>> sessions;
int32_t nextHandle = 1;
thread_local std::vector<int32_t> threadHandles;
thread_local std::u16string threadLastError;

std::shared_ptr<Session> current() {
  std::lock_guard<std::mutex> g(tableMutex);
  while (!threadHandles.empty()) {
    auto it = sessions.find(threadHandles.back());
    if (it != sessions.end()) return it->second;
    threadHandles.pop_back();  // closed elsewhere
  }
  return nullptr;
}

std::u16string wide(BSTR s) { return s ? std::u16string(s, platform::SysStringLen(s)) : std::u16string(); }

// ASCII texts (Base64, field names, kinds); false when the text is not ASCII.
bool ascii(BSTR s, std::string &out) {
  out.clear();
  unsigned n = platform::SysStringLen(s);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    if (s[i] > 0x7F) {
      out.clear();
      return false;
    }
    out += static_cast<char>(s[i]);
  }
  return true;
}

bool giveText(const std::u16string &text, BSTR *out) {
  if (!out) return false;
  *out = platform::SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return *out != nullptr || text.empty();
}

bool giveAscii(const std::string &text, BSTR *out) { return giveText(std::u16string(text.begin(), text.end()), out); }

// Runs one operation on the calling thread's session: errors become its
// last-error text, exceptions a failure.
class Call {
 public:
  Call() : s_(current()) {}

  int32_t fail(Msg m) { return failText(text(m), static_cast<int32_t>(m) + 1); }
  int32_t fail(Msg m, long n) { return failText(text(m, n), static_cast<int32_t>(m) + 1); }
  int32_t failText(const std::u16string &t, int32_t code) {
    threadLastError = t;
    if (s_) s_->lastError = t;
    return code;
  }

  Session *session() { return s_.get(); }

  // Hands out bytes as Base64 text.
  int32_t giveBase64(const std::string &bytes, BSTR *out) {
    return giveAscii(base64Encode(bytes), out) ? 0 : fail(Msg::CryptoFailed);
  }

  // Signs with the token's signing key and hands out the Base64 signature.
  int32_t sign(const TokenRecord &r, const EVP_MD *md, const std::string &bytes, BSTR *out) {
    if (r.signKey.empty()) return fail(Msg::NoSignKey);
    PKey key = unwrapPrivateKey(s_->kek, r.number, r.signKey);
    if (!key) return fail(Msg::KeyLocked);
    std::string sig;
    if (!signWith(key.get(), md, bytes, sig)) return fail(Msg::CryptoFailed);
    return giveBase64(sig, out);
  }

  // 0 when the session has a selected token whose record could be read (and,
  // with needPin, a PIN verified against the current verifier); otherwise the
  // failure, recorded as the last error.
  int32_t needToken(TokenRecord &r, bool needPin) {
    if (!s_) return fail(Msg::NotInitialised);
    if (!s_->selected) return fail(Msg::NotSelected);
    if (needPin && !s_->pinVerified) return fail(Msg::PinNotVerified);
    if (!TokenStore::load(s_->folder, r) || r.number != s_->number) return fail(Msg::NoToken);
    std::optional<long> limit = pinLimit();
    if (!limit) return fail(Msg::BadSetting);
    if (r.failures >= *limit) return fail(Msg::Locked);
    if (needPin && (r.salt != s_->salt || r.verifier != s_->verifier)) return fail(Msg::KeyLocked);
    return 0;
  }

  // An exclusive change of the selected token's record.
  int32_t change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin) {
    std::optional<Msg> result;
    bool ok = false;
    TokenStore::Update u = TokenStore::update(s_->folder, [&](TokenRecord &cur) {
      if (cur.number != s_->number) {
        result = Msg::NoToken;
        return false;
      }
      if (needPin && (cur.salt != s_->salt || cur.verifier != s_->verifier)) {
        result = Msg::KeyLocked;
        return false;
      }
      result = fn(cur);
      ok = !result;
      return ok;
    });
    if (u == TokenStore::Update::ReadFailed) return fail(Msg::NoToken);
    if (!ok) return fail(result.value_or(Msg::CryptoFailed));
    if (u != TokenStore::Update::Written) return fail(Msg::StoreFailed);
    return 0;
  }

 private:
  std::shared_ptr<Session> s_;
};

// What a step of Call::change returns when it succeeded.
const std::optional<Msg> kDone;

// Runs one ZRBSign_* body in the boundary guard: an exception fails the
// call as a crypto failure, recorded as the last error.
template <typename F>
int32_t guarded(F &&f) {
  const int32_t failed = static_cast<int32_t>(Msg::CryptoFailed) + 1;
  return exports::guard(failed, std::forward<F>(f), [] { return Call().fail(Msg::CryptoFailed); });
}

}  // namespace
}  // namespace tessel

using namespace tessel;

namespace tessel {

size_t openSessions() {
  std::lock_guard<std::mutex> g(tableMutex);
  return sessions.size();
}

}  // namespace tessel

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) {
  if (!handle) return 1;
  return exports::guard(1, [&] {
    auto s = std::make_shared<Session>();
    std::lock_guard<std::mutex> g(tableMutex);
    int32_t h = nextHandle;
    while (sessions.count(h) || h <= 0) h = (h <= 0 || h == INT32_MAX) ? 1 : h + 1;
    nextHandle = h == INT32_MAX ? 1 : h + 1;
    sessions[h] = s;
    threadHandles.push_back(h);
    *handle = h;
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) {
  return exports::guard(0, [&] {
    std::shared_ptr<Session> s;
    {
      std::lock_guard<std::mutex> g(tableMutex);
      auto it = sessions.find(handle);
      if (it == sessions.end()) return 0;
      s = it->second;
      sessions.erase(it);
      auto pos = std::find(threadHandles.begin(), threadHandles.end(), handle);
      if (pos != threadHandles.end()) threadHandles.erase(pos);
    }
    s->deselect();
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_SelectToken(BSTR pin, BSTR, BSTR) {
  return guarded([&]() -> int32_t {
    Call c;
    Session *s = c.session();
    if (!s) return c.fail(Msg::NotInitialised);
    s->deselect();
    std::vector<std::string> tokens = TokenStore::list();
    if (tokens.empty()) return c.fail(Msg::NoToken);
    std::string folder = tokens.front();
    std::u16string pinText = wide(pin);
    Secret pinBytes(pinBytesFromWide(pinText));
    if (!pinText.empty()) OPENSSL_cleanse(&pinText[0], pinText.size() * sizeof(char16_t));
    TokenRecord r;
    if (pinBytes.empty()) {
      if (!TokenStore::load(folder, r)) return c.fail(Msg::NoToken);
      std::optional<long> limit = pinLimit();
      if (!limit) return c.fail(Msg::BadSetting);
      if (r.failures >= *limit) return c.fail(Msg::Locked);
    } else {
      PinCheck check = checkPin(folder, pinBytes.str());
      if (!check.ok) return check.error == Msg::WrongPin ? c.fail(Msg::WrongPin, check.attemptsLeft) : c.fail(check.error);
      r = check.record;
      s->pinVerified = true;
      s->kek = check.keys.kek;
      s->salt = r.salt;
      s->verifier = r.verifier;
    }
    s->selected = true;
    s->folder = folder;
    s->number = r.number;
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  return exports::guard(0, [] { return static_cast<int32_t>(TokenStore::list().size()); });
}

int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) {
  if (!text) return 1;
  return exports::guard(1, [&] {
    std::shared_ptr<Session> s = current();
    return giveText(s ? s->lastError : threadLastError, text) ? 0 : 1;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    if (!out) return c.fail(Msg::BadInput);
    return giveAscii(r.number, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    if (!out) return c.fail(Msg::BadInput);
    return giveAscii(r.type, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(BSTR *out, int32_t selector) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    if (!out || (selector != 0 && selector != 1)) return c.fail(Msg::BadInput);
    const std::string &der = selector == 0 ? r.signCert : r.encCert;
    if (der.empty()) return c.fail(selector == 0 ? Msg::NoSignCert : Msg::NoEncCert);
    return c.giveBase64(der, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    std::string b64, der, f, sub;
    if (!out) return c.fail(Msg::BadInput);
    if (!ascii(cert, b64) || !base64Decode(b64, der) || !certFromDer(der)) return c.fail(Msg::BadCert);
    std::u16string wf = wide(field), ws = wide(subField);
    if (!platform::wideToAnsi(wf, f) || !platform::wideToAnsi(ws, sub)) return c.fail(Msg::BadInput);
    std::string value = certificateField(der, f, sub);
    return c.giveBase64(value, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_Sign(BSTR data, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    std::string b64, bytes;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    return c.sign(r, EVP_sha1(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(BSTR textIn, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    std::string bytes;
    if (!out || !platform::wideToAnsi(wide(textIn), bytes)) return c.fail(Msg::BadInput);
    return c.sign(r, EVP_md5(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    std::string b64, bytes, certB64, der;
    if (!out || !ascii(data, b64) || !base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    if (!ascii(recipientCert, certB64) || !base64Decode(certB64, der)) return c.fail(Msg::BadCert);
    Cert cert = certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    STACK_OF(X509) *recipients = sk_X509_new_null();
    if (!recipients || !sk_X509_push(recipients, cert.get())) {
      sk_X509_free(recipients);
      return c.fail(Msg::CryptoFailed);
    }
    Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    P7 p7(in ? PKCS7_encrypt(recipients, in.get(), EVP_aes_256_cbc(), PKCS7_BINARY) : nullptr);
    sk_X509_free(recipients);  // the certificate itself stays owned by cert
    if (!p7) return c.fail(Msg::BadCert);
    unsigned char *buf = nullptr;
    int n = i2d_PKCS7(p7.get(), &buf);
    if (n <= 0) return c.fail(Msg::CryptoFailed);
    std::string env(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    OPENSSL_free(buf);
    return c.giveBase64(env, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(BSTR envelope, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    std::string b64, env;
    if (!out || !ascii(envelope, b64) || !base64Decode(b64, env) || env.empty()) return c.fail(Msg::BadInput);
    if (r.encKey.empty()) return c.fail(Msg::NoEncKey);
    if (r.encCert.empty()) return c.fail(Msg::NoEncCert);
    PKey key = unwrapPrivateKey(c.session()->kek, r.number, r.encKey);
    if (!key) return c.fail(Msg::KeyLocked);
    Cert cert = certFromDer(r.encCert);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(env.data());
    P7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(env.size())));
    if (!p7 || !PKCS7_type_is_enveloped(p7.get())) return c.fail(Msg::BadInput);
    Bio mem(BIO_new(BIO_s_mem()));
    if (!mem || PKCS7_decrypt(p7.get(), key.get(), cert.get(), mem.get(), PKCS7_BINARY) != 1)
      return c.fail(Msg::DecryptFailed);
    char *data = nullptr;
    long n = BIO_get_mem_data(mem.get(), &data);
    Secret plain(std::string(data, n > 0 ? static_cast<size_t>(n) : 0));
    return c.giveBase64(plain.str(), out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn, int32_t,
                           BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    if (!out) return c.fail(Msg::BadInput);
    std::optional<int> bits = keyBits();
    if (!bits) return c.fail(Msg::BadSetting);
    Name name(X509_NAME_new());
    if (!name) return c.fail(Msg::CryptoFailed);
    const std::pair<int, BSTR> parts[] = {{NID_countryName, cc},         {NID_stateOrProvinceName, st},
                                          {NID_localityName, l},         {NID_organizationName, o},
                                          {NID_organizationalUnitName, ou}, {NID_commonName, cn},
                                          {NID_pkcs9_emailAddress, email}};
    for (const auto &part : parts) {
      std::string bytes;
      if (!platform::wideToAnsi(wide(part.second), bytes) || !addNameEntry(name.get(), part.first, bytes))
        return c.fail(Msg::BadInput);
    }
    PKey key = generateRsaKey(*bits);
    if (!key) return c.fail(Msg::CryptoFailed);
    Req req(X509_REQ_new());
    if (!req || X509_REQ_set_version(req.get(), 0) != 1 || X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
        X509_REQ_set_pubkey(req.get(), key.get()) != 1 || X509_REQ_sign(req.get(), key.get(), EVP_sha256()) <= 0)
      return c.fail(Msg::CryptoFailed);
    unsigned char *buf = nullptr;
    int n = i2d_X509_REQ(req.get(), &buf);
    if (n <= 0) return c.fail(Msg::CryptoFailed);
    std::string der(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    OPENSSL_free(buf);
    std::string wrapped;
    if (!wrapPrivateKey(c.session()->kek, r.number, key.get(), wrapped)) return c.fail(Msg::CryptoFailed);
    if (int32_t e = c.change(
            [&](TokenRecord &cur) -> std::optional<Msg> {
              cur.pendingKey = wrapped;
              return kDone;
            },
            true))
      return e;
    return c.giveBase64(der, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(BSTR certText) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    std::string b64, der;
    if (!ascii(certText, b64) || !base64Decode(b64, der)) return c.fail(Msg::BadCert);
    Cert cert = certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    der = certToDer(cert.get());  // the certificate's own bytes, without anything after it
    Session *s = c.session();
    return c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          if (!cur.pendingKey.empty()) {
            PKey pending = unwrapPrivateKey(s->kek, cur.number, cur.pendingKey);
            if (!pending) return Msg::KeyLocked;
            if (keyMatchesCert(pending.get(), cert.get())) {
              cur.signKey = cur.pendingKey;
              cur.pendingKey.clear();
              cur.signCert = der;
              return kDone;
            }
          }
          if (!cur.signKey.empty()) {
            PKey signing = unwrapPrivateKey(s->kek, cur.number, cur.signKey);
            if (!signing) return Msg::KeyLocked;
            if (keyMatchesCert(signing.get(), cert.get())) {
              cur.signCert = der;
              return kDone;
            }
          }
          return Msg::CertMismatch;
        },
        true);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(BSTR data, BSTR kindText) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, true)) return e;
    std::string kind;
    if (!ascii(kindText, kind) || (kind != "KEY" && kind != "CERT")) return c.fail(Msg::BadKind);
    Secret b64, der;  // may be a private key
    if (!ascii(data, b64.str()) || !base64Decode(b64.str(), der.str())) return c.fail(Msg::BadInput);
    Session *s = c.session();
    if (kind == "KEY") {
      PKey key = privateKeyFromDer(der.str());
      if (!key) return c.fail(Msg::BadKey);
      std::string wrapped;
      if (!wrapPrivateKey(s->kek, r.number, key.get(), wrapped)) return c.fail(Msg::CryptoFailed);
      // Kept aside until its certificate arrives, so that key and certificate change together.
      return c.change(
          [&](TokenRecord &cur) -> std::optional<Msg> {
            cur.pendingEncKey = wrapped;
            return kDone;
          },
          true);
    }
    Cert cert = certFromDer(der.str());
    if (!cert) return c.fail(Msg::BadCert);
    std::string certDer = certToDer(cert.get());
    return c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          for (std::string *field : {&cur.pendingEncKey, &cur.encKey}) {
            if (field->empty()) continue;
            PKey key = unwrapPrivateKey(s->kek, cur.number, *field);
            if (!key) return Msg::KeyLocked;
            if (keyMatchesCert(key.get(), cert.get())) {
              cur.encKey = *field;
              cur.pendingEncKey.clear();
              cur.encCert = certDer;
              return kDone;
            }
          }
          return cur.pendingEncKey.empty() && cur.encKey.empty() ? Msg::NoEncKey : Msg::CertMismatch;
        },
        true);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, false)) return e;
    std::u16string oldText = wide(oldPin), newText = wide(newPin);
    Secret oldBytes(pinBytesFromWide(oldText));
    Secret newBytes(pinBytesFromWide(newText));
    for (std::u16string *t : {&oldText, &newText})
      if (!t->empty()) OPENSSL_cleanse(&(*t)[0], t->size() * sizeof(char16_t));
    if (oldBytes.empty() || newBytes.empty()) return c.fail(Msg::EmptyPin);
    Session *s = c.session();
    PinCheck check = checkPin(s->folder, oldBytes.str());
    if (!check.ok)
      return check.error == Msg::WrongPin ? c.fail(Msg::WrongPin, check.attemptsLeft) : c.fail(check.error);
    int32_t e = c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          if (cur.salt != check.record.salt || cur.verifier != check.record.verifier) {
            return Msg::KeyLocked;
          }
          return rewrapForNewPin(cur, check.keys.kek, newBytes.str()) ? kDone : Msg::CryptoFailed;
        },
        false);
    if (e) return e;
    s->deselect();
    s->selected = true;  // still selected; the PIN must be given again for key operations
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) {
  if (code) exports::guard([&] { setLanguage(std::string(code, strnlen(code, 100))); });
  return 0;
}

}  // extern "C"
