// The session table and the call plumbing of the token library over
// PKCS#11 (TOKEN_MODULE); the ZRBSign_* functions that open, close and
// describe sessions. The token number is the token's serial number; keys and
// certificates are the objects labelled as p11_objects.h says, paired by
// CKA_ID; texts are those of token/common.
#include "qlcrypt/token/pkcs11/internal/session.h"

#include <algorithm>

#include "qlcrypt/token/pkcs11/provision.h"

namespace token::pkcs11 {
namespace {

common::SessionTable<Session> table;

std::string trimmed(const CK_UTF8CHAR *p, size_t n) {
  std::string s(reinterpret_cast<const char *>(p), n);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool usable(const CK_TOKEN_INFO &info) {
  return (info.flags & CKF_TOKEN_INITIALIZED) && (info.flags & CKF_LOGIN_REQUIRED);
}

}  // namespace

void Session::deselect() {
  if (module && ck != CK_INVALID_HANDLE) {
    if (loggedIn) module->f->C_Logout(ck);
    module->closeSession(ck);
  }
  if (module && loggedIn) module->releaseLogin(slot, this);
  ck = CK_INVALID_HANDLE;
  loggedIn = false;
  selected = false;
  serial.clear();
}

common::SessionTable<Session> &sessions() { return table; }

std::vector<Found> tokens(Module *m) {
  std::vector<Found> out;
  CK_ULONG n = 0;
  if (m->f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0) return out;
  std::vector<CK_SLOT_ID> slots(n);
  if (m->f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) return out;
  slots.resize(n);
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    if (m->f->C_GetTokenInfo(slot, &info) == CKR_OK && usable(info))
      out.push_back({slot, trimmed(info.serialNumber, sizeof info.serialNumber)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Found &a, const Found &b) { return a.serial < b.serial; });
  return out;
}

void destroyKeys(const Objects &o, const char *label, CK_OBJECT_HANDLE keep) {
  for (CK_OBJECT_HANDLE k : o.find(CKO_PRIVATE_KEY, label))
    if (k != keep) o.destroy(k);
}

int32_t Call::needToken(bool needPin) {
  if (!s_) return fail(Msg::NotInitialised);
  if (!s_->selected) return fail(Msg::NotSelected);
  if (needPin && !s_->loggedIn) return fail(Msg::PinNotVerified);
  CK_SESSION_INFO info;
  if (s_->module->f->C_GetSessionInfo(s_->ck, &info) != CKR_OK) return fail(Msg::NoToken);
  if (needPin && info.state != CKS_RW_USER_FUNCTIONS && info.state != CKS_RO_USER_FUNCTIONS)
    return fail(Msg::PinNotVerified);
  return 0;
}

int32_t Call::certificate(const char *label, Msg missing, CK_OBJECT_HANDLE &obj, std::string &der, std::string &id) {
  Objects o = s_->objects();
  std::vector<CK_OBJECT_HANDLE> found = o.find(CKO_CERTIFICATE, label);
  if (found.empty() || !o.attribute(found.front(), CKA_VALUE, der) || der.empty()) return fail(missing);
  obj = found.front();
  o.attribute(obj, CKA_ID, id);
  return 0;
}

int32_t Call::keyOf(const char *label, Msg missing, CK_OBJECT_HANDLE &key, std::string &certDer) {
  CK_OBJECT_HANDLE cert;
  std::string id;
  if (int32_t e = certificate(label, missing == Msg::NoSignKey ? Msg::NoSignCert : Msg::NoEncCert, cert, certDer, id))
    return e;
  std::vector<CK_OBJECT_HANDLE> keys = s_->objects().findById(CKO_PRIVATE_KEY, id);
  if (keys.empty()) return fail(missing);
  key = keys.front();
  return 0;
}

int32_t Call::encryptionPairs(std::vector<std::string> &certs, std::vector<CK_OBJECT_HANDLE> &keys) {
  CK_OBJECT_HANDLE key;
  std::string der;
  if (int32_t e = keyOf(kEncLabel, Msg::NoEncKey, key, der)) return e;
  certs.assign(1, der);
  keys.assign(1, key);
  struct Retired {
    std::string der;
    CK_OBJECT_HANDLE key;
    common::Cert cert;
  };
  std::vector<Retired> retired;
  Objects o = s_->objects();
  for (CK_OBJECT_HANDLE c : o.find(CKO_CERTIFICATE, kRetiredEncLabel)) {
    Retired r;
    std::string id;
    if (!o.attribute(c, CKA_VALUE, r.der) || !o.attribute(c, CKA_ID, id)) continue;
    std::vector<CK_OBJECT_HANDLE> found = o.findById(CKO_PRIVATE_KEY, id);
    r.cert = common::certFromDer(r.der);
    if (found.empty() || !r.cert) continue;
    r.key = found.front();
    retired.push_back(std::move(r));
  }
  std::stable_sort(retired.begin(), retired.end(), [](const Retired &a, const Retired &b) {
    return ASN1_TIME_compare(X509_get0_notBefore(a.cert.get()), X509_get0_notBefore(b.cert.get())) > 0;
  });
  for (const Retired &r : retired) {
    certs.push_back(r.der);
    keys.push_back(r.key);
  }
  return 0;
}

size_t openSessions() {
  return exports::guard(size_t(0), [] { return table.size() + openModuleSessions(); });
}

size_t loggedInTokens() {
  return exports::guard(size_t(0), [] {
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
  });
}

bool reloadModules() {
  return exports::guard(false, [] { return table.whenEmpty(finaliseModules); });
}

}  // namespace token::pkcs11

using namespace token::pkcs11;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) { return token::common::initSession(table, handle); }

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) { return token::common::closeSession(table, handle); }

int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  return exports::guard(0, [] {
    Module *m = currentModule();
    return m ? static_cast<int32_t>(tokens(m).size()) : 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) { return token::common::giveLastError(table, text); }

int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) { return token::common::setLanguageCode(code); }

}  // extern "C"
