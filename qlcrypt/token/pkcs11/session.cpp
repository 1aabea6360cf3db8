// The token library over PKCS#11 (TOKEN_MODULE) as the backend of the entry
// points: the tokens it uses, their sessions, and what the selected token
// says (number, type, certificates). The token number is the token's serial
// number; keys and certificates are the objects labelled as p11_objects.h
// says, paired by CKA_ID.
#include "qlcrypt/token/pkcs11/internal/session.h"

#include <algorithm>


namespace token::pkcs11 {
namespace {

std::string trimmed(const CK_UTF8CHAR *p, size_t n) {
  std::string s(reinterpret_cast<const char *>(p), n);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool usable(const CK_TOKEN_INFO &info) {
  return (info.flags & CKF_TOKEN_INITIALIZED) && (info.flags & CKF_LOGIN_REQUIRED);
}

class P11Backend : public Backend {
 public:
  // PKCS#11 has no standard SM2 mechanism.
  bool sm2() const override { return false; }
  std::unique_ptr<BackendSession> newSession() override { return std::make_unique<P11Session>(); }
  int32_t tokenCount() override {
    Module *m = currentModule();
    return m ? static_cast<int32_t>(tokens(m).size()) : 0;
  }
};

}  // namespace

void P11Session::deselect() {
  if (module_ && ck_ != CK_INVALID_HANDLE) {
    if (loggedIn_) module_->f->C_Logout(ck_);
    module_->closeSession(ck_);
  }
  if (module_ && loggedIn_) module_->releaseLogin(slot_, this);
  ck_ = CK_INVALID_HANDLE;
  loggedIn_ = false;
  selected_ = false;
  serial_.clear();
}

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

Outcome P11Session::ready(bool needPin) {
  if (!selected_) return Failure{Msg::NotSelected};
  if (needPin && !loggedIn_) return Failure{Msg::PinNotVerified};
  CK_SESSION_INFO info;
  if (module_->f->C_GetSessionInfo(ck_, &info) != CKR_OK) return Failure{Msg::NoToken};
  if (needPin && info.state != CKS_RW_USER_FUNCTIONS && info.state != CKS_RO_USER_FUNCTIONS)
    return Failure{Msg::PinNotVerified};
  return std::nullopt;
}

Outcome P11Session::number(std::string &out) {
  out = serial_;
  return std::nullopt;
}

Outcome P11Session::type(std::string &out) {
  // PKCS#11 knows no token types: every token over it is of type 1.
  out = "1";
  return std::nullopt;
}

Outcome P11Session::certificate(CertRole role, std::string &der) {
  Objects o = objects();
  std::vector<CK_OBJECT_HANDLE> found = o.find(CKO_CERTIFICATE, role == CertRole::Sign ? kSignLabel : kEncLabel);
  if (found.empty() || !o.attribute(found.front(), CKA_VALUE, der)) der.clear();
  return std::nullopt;
}

Outcome P11Session::keyOf(const char *label, Msg missing, CK_OBJECT_HANDLE &key, std::string &certDer) {
  Objects o = objects();
  std::vector<CK_OBJECT_HANDLE> certs = o.find(CKO_CERTIFICATE, label);
  std::string id;
  if (certs.empty() || !o.attribute(certs.front(), CKA_VALUE, certDer) || certDer.empty())
    return Failure{missing == Msg::NoSignKey ? Msg::NoSignCert : Msg::NoEncCert};
  o.attribute(certs.front(), CKA_ID, id);
  std::vector<CK_OBJECT_HANDLE> keys = o.findById(CKO_PRIVATE_KEY, id);
  if (keys.empty()) return Failure{missing};
  key = keys.front();
  return std::nullopt;
}

}  // namespace token::pkcs11

token::common::Backend &token::common::tokenBackend() {
  static token::pkcs11::P11Backend backend;
  return backend;
}
