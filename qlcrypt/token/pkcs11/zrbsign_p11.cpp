// The ZRBSign_* functions over a PKCS#11 module (TOKEN_MODULE): the token
// number is the token's serial number; keys and certificates are the objects
// labelled as p11_objects.h says, paired by CKA_ID; texts are those of the
// software token.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/pkcs11/internal/p11_envelope.h"
#include "qlcrypt/token/pkcs11/internal/p11_module.h"
#include "qlcrypt/token/pkcs11/internal/p11_objects.h"
#include "qlcrypt/token/pkcs11/internal/request.h"
#include "qlcrypt/token/pkcs11/provision.h"
#include "qlcrypt/token/softtoken/internal/cert_field.h"
#include "qlcrypt/token/softtoken/internal/envelope.h"
#include "qlcrypt/token/softtoken/internal/issue.h"
#include "qlcrypt/token/softtoken/internal/session_table.h"
#include "qlcrypt/token/softtoken/internal/wide_text.h"

using platform::BSTR;
using tessel::Msg;
using tessel::Secret;
using tessel::SessionTable;

namespace token::pkcs11 {
namespace {

// How long a selection with PIN waits for another session's login to end.
const std::chrono::seconds kLoginWait(60);

// What one ZRBSign handle holds. ZRBSign_SelectToken fills it step by step and sets selected last,
// so selected implies that module is set and ck was opened. The address of the Session names the
// owner of the token's login, which is why acquireLogin and releaseLogin get this pointer.
struct Session {
  std::u16string lastError;
  Module *module = nullptr;
  bool selected = false;
  bool loggedIn = false;  // this session holds the token's login
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE ck = CK_INVALID_HANDLE;
  std::string serial;

  // Ends the login and the PKCS#11 session, whatever state they are in.
  void deselect() {
    // C_Logout needs an open handle, so it comes before closeSession.
    if (module && ck != CK_INVALID_HANDLE) {
      if (loggedIn) module->f->C_Logout(ck);
      module->closeSession(ck);
    }
    // The login is given back after C_Logout. PKCS#11 shares one login state among the process's
    // sessions on a token, so a session let in earlier could be logged out again by this one.
    if (module && loggedIn) module->releaseLogin(slot, this);
    ck = CK_INVALID_HANDLE;
    loggedIn = false;
    selected = false;
    serial.clear();
  }
  Objects objects() const { return Objects(module->f, ck); }
};

SessionTable<Session> sessions;

// The caller shares ownership, so the Session stays alive until the caller lets go of it, even if
// the table drops it meanwhile.
std::shared_ptr<Session> current() { return sessions.current(); }

// PKCS#11 text fields have a fixed width, are padded with blanks and have no terminating zero,
// hence the explicit length. "1234    " gives "1234", and a field of blanks gives an empty string.
std::string trimmed(const CK_UTF8CHAR *p, size_t n) {
  std::string s(reinterpret_cast<const char *>(p), n);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A token that this library can use: initialised and protected by a user
// PIN (trust stores and other tokens without a login are left out).
bool usable(const CK_TOKEN_INFO &info) {
  return (info.flags & CKF_TOKEN_INITIALIZED) && (info.flags & CKF_LOGIN_REQUIRED);
}

struct Found {
  CK_SLOT_ID slot;
  std::string serial;
};

// Usable tokens in order of their serial numbers.
std::vector<Found> tokens(Module *m) {
  std::vector<Found> out;
  CK_ULONG n = 0;
  // The first call asks for the number of slots with a token present, the second fills the array.
  // If tokens are added in between, the array is too small, the second call fails and the list
  // comes back empty.
  if (m->f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0) return out;
  std::vector<CK_SLOT_ID> slots(n);
  if (m->f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) return out;
  // The second call may report fewer slots than the first, when a token was pulled out in between;
  // the unused tail must not be read as slot numbers.
  slots.resize(n);
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    // A slot whose token information cannot be read is passed over, so one bad reader does not
    // hide the other tokens.
    if (m->f->C_GetTokenInfo(slot, &info) == CKR_OK && usable(info))
      out.push_back({slot, trimmed(info.serialNumber, sizeof info.serialNumber)});
  }
  // Serial numbers compare as text, so "10" comes before "9". Equal serials keep the module's slot
  // order, which keeps the choice of the first token in ZRBSign_SelectToken repeatable for the
  // same slot list.
  std::stable_sort(out.begin(), out.end(), [](const Found &a, const Found &b) { return a.serial < b.serial; });
  return out;
}

// The text of a refused PIN, from the token's PIN flags.
Msg pinRefusal(Module *m, CK_SLOT_ID slot, CK_RV rv, long &attempts) {
  // PKCS#11 gives no count of the tries left, just flags. So attempts is 1 when the final-try flag
  // is set and 0 in the other cases, where the number is not known or no longer matters.
  attempts = 0;
  CK_TOKEN_INFO info;
  // Read after the refused attempt, so that the flags include its effect. If the read fails, flags
  // is 0 and the answer rests on rv alone.
  CK_FLAGS flags = m->f->C_GetTokenInfo(slot, &info) == CKR_OK ? info.flags : 0;
  // The attempt that uses up the last try may still return CKR_PIN_INCORRECT; the flag then tells
  // that the PIN is locked, so it is tested before the final-try flag.
  if (rv == CKR_PIN_LOCKED || (flags & CKF_USER_PIN_LOCKED)) return Msg::Locked;
  if (flags & CKF_USER_PIN_FINAL_TRY) {
    attempts = 1;
    return Msg::WrongPin;
  }
  return Msg::WrongPinUncounted;
}

// The PIN as the token takes it: UTF-8 of the wide text.
Secret pinBytes(BSTR pin) {
  std::u16string text = tessel::wide(pin);
  Secret out;
  if (!platform::wideToMultiByte(65001, text, out.str())) out.wipe();
  // The wide copy holds the PIN in clear and a string's destructor does not erase it. The size is
  // tested first because there is nothing to erase in an empty text.
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size() * sizeof(char16_t));
  return out;
}

// Runs one operation on the calling thread's session: errors become its
// last-error text.
class Call {
 public:
  // The session is looked up once, so all steps of one call work on the same Session even if the
  // thread's current one changes.
  Call() : s_(current()) {}

  // Records the text for the thread and, if there is one, for the session, since
  // ZRBSign_GetLastError reads either. The result is the message's number plus one, which keeps 0
  // free for success: a message numbered 0 returns 1. n is the number handed to the text, such as
  // the tries left.
  int32_t fail(Msg m, long n = 0) {
    std::u16string t = tessel::text(m, n);
    SessionTable<Session>::threadLastError() = t;
    if (s_) s_->lastError = t;
    return static_cast<int32_t>(m) + 1;
  }
  // The token's code goes into the text; the returned number is the same for each code, so callers
  // can tell codes apart by the text alone.
  int32_t failToken(CK_RV rv) { return fail(Msg::TokenError, static_cast<long>(rv)); }

  Session *session() { return s_.get(); }

  int32_t giveBase64(const std::string &bytes, BSTR *out) {
    return tessel::giveAscii(tessel::base64Encode(bytes), out) ? 0 : fail(Msg::CryptoFailed);
  }

  // 0 when a token is selected (and, with needPin, logged in).
  int32_t needToken(bool needPin) {
    // The order matters: s_ must exist before its flags are read, and selected must be set before
    // module and ck are used below.
    if (!s_) return fail(Msg::NotInitialised);
    if (!s_->selected) return fail(Msg::NotSelected);
    if (needPin && !s_->loggedIn) return fail(Msg::PinNotVerified);
    // Asks the module too, because the flags above are this library's own view. Pulling out the
    // token ends its PKCS#11 sessions, so the query fails and the call reports NoToken.
    CK_SESSION_INFO info;
    if (s_->module->f->C_GetSessionInfo(s_->ck, &info) != CKR_OK) return fail(Msg::NoToken);
    // The login is shared by the process, so a logout through another session ends it here as well
    // while loggedIn stays true. The state reported by the token settles it.
    if (needPin && info.state != CKS_RW_USER_FUNCTIONS && info.state != CKS_RO_USER_FUNCTIONS)
      return fail(Msg::PinNotVerified);
    return 0;
  }

  // The certificate with that label: its object, DER and CKA_ID.
  int32_t certificate(const char *label, Msg missing, CK_OBJECT_HANDLE &obj, std::string &der, std::string &id) {
    // If several certificates bear the label, the first one found is used. An unreadable or empty
    // value counts as a missing certificate, and obj is set once the DER has been read.
    Objects o = s_->objects();
    std::vector<CK_OBJECT_HANDLE> found = o.find(CKO_CERTIFICATE, label);
    if (found.empty() || !o.attribute(found.front(), CKA_VALUE, der) || der.empty()) return fail(missing);
    obj = found.front();
    o.attribute(obj, CKA_ID, id);
    return 0;
  }

  // The private key that belongs to the certificate with that label.
  int32_t keyOf(const char *label, Msg missing, CK_OBJECT_HANDLE &key, std::string &certDer) {
    // The key is not looked up by its label but by the CKA_ID of the labelled certificate, so a
    // pending key without a certificate is not picked up. certDer is filled on the way for callers
    // that need the certificate too.
    CK_OBJECT_HANDLE cert;
    std::string id;
    // The caller names the missing key and the matching certificate message follows from it:
    // NoSignKey leads to NoSignCert, and NoEncKey, the other one passed here, to NoEncCert.
    if (int32_t e = certificate(label, missing == Msg::NoSignKey ? Msg::NoSignCert : Msg::NoEncCert, cert, certDer, id))
      return e;
    std::vector<CK_OBJECT_HANDLE> keys = s_->objects().findById(CKO_PRIVATE_KEY, id);
    if (keys.empty()) return fail(missing);
    key = keys.front();
    return 0;
  }

  int32_t sign(const EVP_MD *md, const std::string &bytes, BSTR *out) {
    CK_OBJECT_HANDLE key;
    std::string cert, sig;
    if (int32_t e = keyOf(kSignLabel, Msg::NoSignKey, key, cert)) return e;
    // The key is passed as a handle. A refusal keeps the token's own code for the error text.
    CK_RV rv = s_->objects().sign(key, md, bytes, sig);
    if (rv != CKR_OK) return failToken(rv);
    return giveBase64(sig, out);
  }

  // Installs cert for the pending key (which becomes the current one, the
  // old pair removed) or for the current key; the failure otherwise.
  int32_t install(X509 *cert, const char *currentLabel, const char *pendingLabel, Msg noKey) {
    // All three lists are taken before anything changes. The new certificate gets the same label
    // as the old ones, so a search made after createCertificate would find it too and the clean-up
    // would destroy it.
    Objects o = s_->objects();
    std::vector<CK_OBJECT_HANDLE> pending = o.find(CKO_PRIVATE_KEY, pendingLabel);
    std::vector<CK_OBJECT_HANDLE> currentKeys = o.find(CKO_PRIVATE_KEY, currentLabel);
    std::vector<CK_OBJECT_HANDLE> oldCerts = o.find(CKO_CERTIFICATE, currentLabel);
    // Gives the first key that fits the certificate, or CK_INVALID_HANDLE when none does.
    auto matching = [&](const std::vector<CK_OBJECT_HANDLE> &keys) {
      for (CK_OBJECT_HANDLE k : keys)
        if (o.matches(k, cert)) return k;
      return static_cast<CK_OBJECT_HANDLE>(CK_INVALID_HANDLE);
    };
    // Pending keys come first: a certificate for a new request replaces the pair, while one for
    // the current key just renews the certificate and leaves the keys alone.
    CK_OBJECT_HANDLE key = matching(pending);
    bool fromPending = key != CK_INVALID_HANDLE;
    if (!fromPending) key = matching(currentKeys);
    // noKey is for a token with neither kind of key; if there is a key but it does not fit, the
    // answer is CertMismatch.
    if (key == CK_INVALID_HANDLE) return fail(pending.empty() && currentKeys.empty() ? noKey : Msg::CertMismatch);
    std::string id;
    // The certificate takes over the key's CKA_ID, which is the link keyOf follows later. Without
    // it the key could not be found from the certificate.
    if (!o.attribute(key, CKA_ID, id)) return fail(Msg::CryptoFailed);
    CK_OBJECT_HANDLE added;
    // Created before anything is removed, so a refusal by the token, for example for lack of
    // space, leaves the old pair in place.
    CK_RV rv = o.createCertificate(cert, id, currentLabel, added);
    if (rv != CKR_OK) return failToken(rv);
    // The new certificate is on the token: what it replaces goes.
    for (CK_OBJECT_HANDLE c : oldCerts) o.destroy(c);
    if (fromPending) {
      // The old keys go before the new one takes their label, and they come from the list taken at
      // the start, so the key being promoted is not among them. keyOf does not need the label; the
      // next install does, to tell current from pending keys.
      for (CK_OBJECT_HANDLE k : currentKeys) o.destroy(k);
      rv = o.setLabel(key, currentLabel);
      if (rv != CKR_OK) return failToken(rv);
    }
    return 0;
  }

 private:
  std::shared_ptr<Session> s_;
};

// Runs one ZRBSign_* body in the boundary guard: an exception fails the
// call as a crypto failure, recorded as the last error.
template <typename F>
int32_t guarded(F &&f) {
  // The same number that fail gives for CryptoFailed, so a caller sees no difference between an
  // exception and a reported failure. The handler makes its own Call because the one inside the
  // body is out of its reach.
  const int32_t failed = static_cast<int32_t>(Msg::CryptoFailed) + 1;
  return exports::guard(failed, std::forward<F>(f), [] { return Call().fail(Msg::CryptoFailed); });
}

// Removes every private key with the label but keep.
void destroyKeys(const Objects &o, const char *label, CK_OBJECT_HANDLE keep) {
  // keep has the same label as the keys to be removed. Callers create it first and clean up
  // afterwards, so a failed creation leaves the earlier key in place.
  for (CK_OBJECT_HANDLE k : o.find(CKO_PRIVATE_KEY, label))
    if (k != keep) o.destroy(k);
}

}  // namespace

size_t openSessions() { return sessions.size() + openModuleSessions(); }

// Opens a short read-only session on each usable token and reads its state. This works because a
// login counts for the whole process: a new session on a logged-in token is in the user state at
// once. Tokens that refuse the session are not counted.
size_t loggedInTokens() {
  Module *m = currentModule();
  size_t n = 0;
  for (const Found &t : m ? tokens(m) : std::vector<Found>()) {
    CK_SESSION_HANDLE s;
    if (m->openSession(t.slot, CKF_SERIAL_SESSION, s) != CKR_OK) continue;
    CK_SESSION_INFO info;
    if (m->f->C_GetSessionInfo(s, &info) == CKR_OK &&
        (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS))
      ++n;
    m->closeSession(s);
  }
  return n;
}

// Each Session keeps a raw Module pointer and a PKCS#11 handle, which would be useless after the
// modules are finalised; hence the condition that the table is empty.
bool reloadModules() {
  return sessions.whenEmpty(finaliseModules);
}

}  // namespace token::pkcs11

using namespace token::pkcs11;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) { return tessel::initSession(sessions, handle); }

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) { return tessel::closeSession(sessions, handle); }

// Selects the usable token with the lowest serial number; the last two arguments are ignored. With
// an empty PIN the token is selected without a login, which is enough for reading certificates and
// encrypting, while signing, decrypting and installing then report PinNotVerified.
int32_t ZRBSIGN_CALL ZRBSign_SelectToken(BSTR pin, BSTR, BSTR) {
  return guarded([&]() -> int32_t {
    Call c;
    Session *s = c.session();
    if (!s) return c.fail(Msg::NotInitialised);
    // The old selection ends first, so after a failure below nothing is selected, and this session
    // does not hold a login while it waits for one.
    s->deselect();
    Secret pinText = pinBytes(pin);
    Module *m = currentModule();
    if (!m) return c.fail(Msg::NoModule);
    // Set before the session is opened, since deselect does nothing on the token without it.
    s->module = m;
    std::vector<Found> found = tokens(m);
    if (found.empty()) return c.fail(Msg::NoToken);
    // A reference into found, which must therefore live until the serial is copied at the end.
    const Found &t = found.front();
    CK_TOKEN_INFO info;
    CK_RV rv = m->f->C_GetTokenInfo(t.slot, &info);
    if (rv != CKR_OK) return c.fail(Msg::NoToken);
    // Refused even when no PIN was given, so a locked token cannot be selected at all.
    if (info.flags & CKF_USER_PIN_LOCKED) return c.fail(Msg::Locked);
    // A write-protected token refuses read-write sessions, so it gets a read-only one. Elsewhere
    // read-write is needed for making keys, installing certificates and changing the PIN.
    CK_FLAGS mode = CKF_SERIAL_SESSION | ((info.flags & CKF_WRITE_PROTECTED) ? 0 : CKF_RW_SESSION);
    rv = m->openSession(t.slot, mode, s->ck);
    if (rv != CKR_OK) return c.failToken(rv);
    s->slot = t.slot;
    if (!pinText.empty()) {
      // One session at a time may hold a token's login, because a logout by one would log out the
      // others. After kLoginWait without success, deselect closes the session opened above.
      if (!m->acquireLogin(t.slot, s, kLoginWait)) {
        s->deselect();
        return c.fail(Msg::Busy);
      }
      s->loggedIn = true;  // holds the login from here; deselect gives it back
      auto *p = reinterpret_cast<CK_UTF8CHAR *>(&pinText.str()[0]);
      rv = m->f->C_Login(s->ck, CKU_USER, p, pinText.size());
      if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        // Logged in by another part of the process: the PIN is checked all the same.
        m->f->C_Logout(s->ck);
        rv = m->f->C_Login(s->ck, CKU_USER, p, pinText.size());
      }
      if (rv != CKR_OK) {
        long attempts = 0;
        // These four codes concern the PIN and are explained from the token's flags. Other codes,
        // such as CKR_DEVICE_REMOVED, are passed on as a token error with their number.
        Msg why = rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID
                      ? pinRefusal(m, t.slot, rv, attempts)
                      : Msg::TokenError;
        // loggedIn is already true although C_Login failed. deselect therefore also calls
        // C_Logout, whose result it ignores, and gives the login back to waiting sessions.
        s->deselect();
        return why == Msg::TokenError ? c.failToken(rv) : c.fail(why, attempts);
      }
    }
    // Set last, so needToken turns away a session whose selection stopped halfway.
    s->selected = true;
    s->serial = t.serial;
    return 0;
  });
}

// Needs no session. 0 stands for no module and for a failure as well as for no token, and no error
// text is recorded.
int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  return exports::guard(0, [] {
    Module *m = currentModule();
    return m ? static_cast<int32_t>(tokens(m).size()) : 0;
  });
}

// Does not go through Call, so asking for the text does not overwrite it. Without a session the
// thread's text is given, which is how a failure such as NotInitialised can be read.
int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) {
  if (!text) return 1;
  return exports::guard(1, [&] {
    std::shared_ptr<Session> s = current();
    return tessel::giveText(s ? s->lastError : SessionTable<Session>::threadLastError(), text) ? 0 : 1;
  });
}

// Gives the serial remembered at selection, without its padding; needToken makes sure first that
// the token still answers.
int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    if (!out) return c.fail(Msg::BadInput);
    return tessel::giveAscii(c.session()->serial, out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    if (!out) return c.fail(Msg::BadInput);
    // PKCS#11 knows no token types: every token over it is of type 1.
    return tessel::giveAscii("1", out) ? 0 : c.fail(Msg::CryptoFailed);
  });
}

// Selector 0 is the signing certificate and 1 the encryption certificate. Other values are refused
// first, so the two choices below can treat "not 0" as 1.
int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(BSTR *out, int32_t selector) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    if (!out || (selector != 0 && selector != 1)) return c.fail(Msg::BadInput);
    CK_OBJECT_HANDLE obj;
    std::string der, id;
    if (int32_t e = c.certificate(selector == 0 ? kSignLabel : kEncLabel,
                                  selector == 0 ? Msg::NoSignCert : Msg::NoEncCert, obj, der, id))
      return e;
    return c.giveBase64(der, out);
  });
}

// Reads the certificate passed in, not one on the token, yet a token must be selected. Parsing it
// here just proves that it is a certificate; certificateField gets the DER again.
int32_t ZRBSIGN_CALL ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    std::string b64, der, f, sub;
    if (!out) return c.fail(Msg::BadInput);
    if (!tessel::ascii(cert, b64) || !tessel::base64Decode(b64, der) || !tessel::certFromDer(der))
      return c.fail(Msg::BadCert);
    if (!platform::wideToAnsi(tessel::wide(field), f) || !platform::wideToAnsi(tessel::wide(subField), sub))
      return c.fail(Msg::BadInput);
    return c.giveBase64(tessel::certificateField(der, f, sub), out);
  });
}

// The login is checked before the arguments, so a caller without a PIN gets PinNotVerified even
// for bad input.
int32_t ZRBSIGN_CALL ZRBSign_Sign(BSTR data, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    std::string b64, bytes;
    if (!out || !tessel::ascii(data, b64) || !tessel::base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    return c.sign(EVP_sha1(), bytes, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(BSTR textIn, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    std::string bytes;
    if (!out || !platform::wideToAnsi(tessel::wide(textIn), bytes)) return c.fail(Msg::BadInput);
    return c.sign(EVP_md5(), bytes, out);
  });
}

// Needs a selected token but no PIN, since it works with the recipient's public key from
// recipientCert. Bad data and a bad certificate give different errors, BadInput and BadCert. An
// empty optional from makeEnvelope means success.
int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    std::string b64, bytes, certB64, der, env;
    if (!out || !tessel::ascii(data, b64) || !tessel::base64Decode(b64, bytes)) return c.fail(Msg::BadInput);
    if (!tessel::ascii(recipientCert, certB64) || !tessel::base64Decode(certB64, der)) return c.fail(Msg::BadCert);
    if (std::optional<Msg> m = tessel::makeEnvelope(bytes, der, env)) return c.fail(*m);
    return c.giveBase64(env, out);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(BSTR envelope, BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    std::string b64, env, certDer;
    if (!out || !tessel::ascii(envelope, b64) || !tessel::base64Decode(b64, env) || env.empty())
      return c.fail(Msg::BadInput);
    CK_OBJECT_HANDLE key;
    // Finds the key of the installed encryption certificate. A key still waiting for its
    // certificate is not tried.
    if (int32_t e = c.keyOf(kEncLabel, Msg::NoEncKey, key, certDer)) return e;
    tessel::Cert cert = tessel::certFromDer(certDer);
    if (!cert) return c.fail(Msg::NoEncCert);
    Objects o = c.session()->objects();
    Secret plain;
    // The token does one step, unwrapping the content key by the key's handle; openEnvelope calls
    // back for it and puts the content into plain. A token refusal reaches it as false, so the
    // token's code is not reported.
    std::optional<Msg> m = openEnvelope(
        env, cert.get(),
        [&](const std::string &wrapped, Secret &contentKey) { return o.decrypt(key, wrapped, contentKey) == CKR_OK; },
        plain);
    if (m) return c.fail(*m);
    return c.giveBase64(plain.str(), out);
  });
}

// The number before out is ignored. The current signing pair stays in use until ZRBSign_AcceptCert
// installs a certificate for the new key.
int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn, int32_t,
                           BSTR *out) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    if (!out) return c.fail(Msg::BadInput);
    std::optional<int> bits = tessel::keyBits();
    if (!bits) return c.fail(Msg::BadSetting);
    tessel::Subject subject;
    if (!tessel::requestSubject(cc, o, ou, st, l, email, cn, subject)) return c.fail(Msg::BadInput);
    tessel::Name name = tessel::subjectName(subject);
    if (!name) return c.fail(Msg::BadInput);
    std::string der;
    CK_OBJECT_HANDLE key;
    // Gives both the request's DER and the handle of the new key; the handle is what spares that
    // key in the clean-up below.
    CK_RV rv = makeRequest(c.session()->objects(), *bits, name.get(), der, key);
    if (rv != CKR_OK) return c.failToken(rv);
    destroyKeys(c.session()->objects(), kPendingSignLabel, key);  // an earlier request's key
    return c.giveBase64(der, out);
  });
}

// A token without signing keys gives the same CertMismatch as one whose keys do not fit.
int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(BSTR certText) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    std::string b64, der;
    if (!tessel::ascii(certText, b64) || !tessel::base64Decode(b64, der)) return c.fail(Msg::BadCert);
    tessel::Cert cert = tessel::certFromDer(der);
    if (!cert) return c.fail(Msg::BadCert);
    return c.install(cert.get(), kSignLabel, kPendingSignLabel, Msg::CertMismatch);
  });
}

int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(BSTR data, BSTR kindText) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(true)) return e;
    std::string kind;
    // The kind must match exactly: "key" in small letters is refused.
    if (!tessel::ascii(kindText, kind) || (kind != "KEY" && kind != "CERT")) return c.fail(Msg::BadKind);
    Secret b64, der;  // may be a private key
    if (!tessel::ascii(data, b64.str()) || !tessel::base64Decode(b64.str(), der.str())) return c.fail(Msg::BadInput);
    if (kind == "KEY") {
      tessel::PKey key = tessel::privateKeyFromDer(der.str());
      if (!key) return c.fail(Msg::BadKey);
      Objects o = c.session()->objects();
      CK_OBJECT_HANDLE added;
      // Kept aside until its certificate arrives, so that key and certificate change together.
      CK_RV rv = o.createPrivateKey(key.get(), true, kPendingEncLabel, added);
      if (rv != CKR_OK) return c.failToken(rv);
      // Removes earlier pending keys once the new one is stored, so at most the latest waits for a
      // certificate. The current encryption key is not touched.
      destroyKeys(o, kPendingEncLabel, added);
      return 0;
    }
    tessel::Cert cert = tessel::certFromDer(der.str());
    if (!cert) return c.fail(Msg::BadCert);
    return c.install(cert.get(), kEncLabel, kPendingEncLabel, Msg::NoEncKey);
  });
}

// No login is asked for, because C_SetPIN checks the old PIN itself.
int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(false)) return e;
    Secret oldBytes = pinBytes(oldPin), newBytes = pinBytes(newPin);
    if (oldBytes.empty() || newBytes.empty()) return c.fail(Msg::EmptyPin);
    Session *s = c.session();
    CK_RV rv = s->module->f->C_SetPIN(s->ck, reinterpret_cast<CK_UTF8CHAR *>(&oldBytes.str()[0]), oldBytes.size(),
                                      reinterpret_cast<CK_UTF8CHAR *>(&newBytes.str()[0]), newBytes.size());
    // These codes are about the old PIN, so the tries left are reported as for a login. Length and
    // character errors below are put down to the new PIN, unlike in ZRBSign_SelectToken, where
    // they concern the PIN given.
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED) {
      long attempts = 0;
      Msg why = pinRefusal(s->module, s->slot, rv, attempts);
      return c.fail(why, attempts);
    }
    if (rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID) return c.fail(Msg::NewPinRefused);
    if (rv != CKR_OK) return c.failToken(rv);
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) {
  // At most 100 bytes are read, so a longer or unterminated code is cut there. A null code changes
  // nothing, and the result is 0 in either case.
  if (code) exports::guard([&] { tessel::setLanguage(std::string(code, strnlen(code, 100))); });
  return 0;
}

}  // extern "C"
