// The token library over SKF modules (SKF_MODULE) as the backend of the
// entry points: the keys it uses, their selection with and without the user
// PIN, the PIN change, and what the selected key says (number, type,
// certificates). The token number is the device's serial number.
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/skf/internal/name_list.h"
#include "qlcrypt/token/skf/internal/selection.h"
#include "qlcrypt/token/skf/internal/skf_session.h"

namespace token::skf {
namespace {

class SkfBackend : public Backend {
 public:
  bool sm2() const override { return true; }
  std::unique_ptr<BackendSession> newSession() override { return std::make_unique<SkfSession>(); }
  int32_t tokenCount() override {
    Failure why;
    LoadedModule *m = currentModule(why);
    if (!m) return 0;
    std::lock_guard<std::recursive_mutex> g(m->lock);
    SKF_ULONG rv = SAR_OK;
    return static_cast<int32_t>(presentKeys(m->fn(), rv).size());
  }
};

// A PIN as the module takes it: its bytes and a NUL; false for a PIN that
// holds a NUL itself.
bool pinText(const Secret &pin, Secret &out) {
  if (pin.str().find('\0') != std::string::npos) return false;
  out = pin;
  return true;
}

// The failure of VerifyPIN or ChangePIN: tries left from the module.
Failure pinFailure(SKF_ULONG rv, SKF_ULONG retries) {
  if (rv == SAR_PIN_INCORRECT) return retries == 0 ? Failure{Msg::Locked} : Failure{Msg::WrongPin, static_cast<long>(retries)};
  return sarFailure(rv);
}

}  // namespace

void SkfSession::deselect() {
  if (!m_) return;
  auto g = lock();
  const SkfFunctions &f = m_->fn();
  if (c_.con) f.SKF_CloseContainer(c_.con);
  if (app_) {
    if (loggedIn_ && f.SKF_ClearSecureState) f.SKF_ClearSecureState(app_);
    f.SKF_CloseApplication(app_);
  }
  if (dev_) f.SKF_DisConnectDev(dev_);
  c_ = OpenContainer{};
  app_ = dev_ = nullptr;
  selected_ = loggedIn_ = false;
  serial_.clear();
  pendingEnc_.reset();
}

const char kContainer[] = "QLCRYPT";

// The key whose serial number TOKEN_NUMBER gives, else the first; a number
// that no key has is no token, as over the other token libraries.
Outcome SkfSession::select(const Secret &pin) {
  const std::string number = platform::setting("TOKEN_NUMBER");
  Outcome o = open(pin, number, false);
  if (o && o->msg == Msg::NoToken && !number.empty()) o->detail.clear();
  return o;
}

Outcome SkfSession::open(const Secret &pin, const std::string &serial, bool createContainer) {
  deselect();
  Failure why;
  m_ = currentModule(why);
  if (!m_) return why;
  auto g = lock();
  const SkfFunctions &f = m_->fn();
  SKF_ULONG rv = SAR_OK;
  std::vector<KeyInfo> keys = presentKeys(f, rv);
  if (!serial.empty())
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].info.serial == serial) keys.assign(1, keys[i]);
  if (!serial.empty() && (keys.size() != 1 || keys.front().info.serial != serial))
    return Failure{Msg::NoToken, 0, "no key " + serial};
  if (keys.empty()) return Failure{Msg::NoToken, 0, rv == SAR_OK ? std::string() : describeSar(rv)};
  rv = f.SKF_ConnectDev(const_cast<char *>(keys.front().device.c_str()), &dev_);
  if (rv != SAR_OK) {
    dev_ = nullptr;
    return Failure{Msg::NoToken, 0, describeSar(rv)};
  }
  const auto apps =
      fetchNameList([&](char *b, SKF_ULONG *n) { return f.SKF_EnumApplication(dev_, b, n); }, rv);
  const std::string app = apps ? chooseApplication(*apps, platform::setting("SKF_APPLICATION")) : std::string();
  if (app.empty()) {
    deselect();
    return Failure{Msg::NoToken, 0, apps ? "no application on the key" : describeSar(rv)};
  }
  rv = f.SKF_OpenApplication(dev_, const_cast<char *>(app.c_str()), &app_);
  if (rv != SAR_OK) {
    app_ = nullptr;
    deselect();
    return sarFailure(rv);
  }
  if (!pin.empty()) {
    Secret text;
    if (!pinText(pin, text)) {
      deselect();
      return Failure{Msg::WrongPinUncounted};
    }
    SKF_ULONG retries = 0;
    rv = f.SKF_VerifyPIN(app_, USER_TYPE, &text.str()[0], &retries);
    if (rv != SAR_OK) {
      deselect();
      return pinFailure(rv, retries);
    }
    loggedIn_ = true;
  }
  // The container (none when the application has none yet).
  const auto names = fetchNameList([&](char *b, SKF_ULONG *n) { return f.SKF_EnumContainer(app_, b, n); }, rv);
  if (!names) {
    deselect();
    return sarFailure(rv == SAR_OK ? SAR_FAIL : rv);
  }
  std::vector<ContainerFacts> facts;
  for (const std::string &name : *names) facts.push_back(probeContainer(f, app_, name));
  const std::string wanted = platform::setting("SKF_CONTAINER");
  std::string chosen = chooseContainer(facts, wanted);
  if (chosen.empty() && createContainer && (facts.empty() || !wanted.empty())) {
    chosen = wanted.empty() ? kContainer : wanted;
    SKF_HCONTAINER made = nullptr;
    rv = f.SKF_CreateContainer ? f.SKF_CreateContainer(app_, const_cast<char *>(chosen.c_str()), &made)
                               : SAR_NOTSUPPORTYETERR;
    if (rv != SAR_OK) {
      deselect();
      return sarFailure(rv);
    }
    f.SKF_CloseContainer(made);
  }
  if (!chosen.empty()) {
    rv = f.SKF_OpenContainer(app_, const_cast<char *>(chosen.c_str()), &c_.con);
    if (rv != SAR_OK) {
      c_.con = nullptr;
      deselect();
      return sarFailure(rv);
    }
    c_.m = m_;
    for (const ContainerFacts &c : facts)
      if (c.name == chosen) c_.type = c.type;
  }
  selected_ = true;
  serial_ = keys.front().info.serial;
  return std::nullopt;
}

Outcome SkfSession::ready(bool needPin) {
  if (!selected_) return Failure{Msg::NotSelected};
  auto g = lock();
  // A key pulled out: its handles fail from then on, whatever is in the reader now.
  DevInfoBuffer buf{};
  SKF_ULONG rv = m_->fn().SKF_GetDevInfo(dev_, &buf.info);
  if (rv != SAR_OK) {
    deselect();
    return Failure{Msg::NoToken, 0, describeSar(rv)};
  }
  if (needPin && !loggedIn_) return Failure{Msg::PinNotVerified};
  return std::nullopt;
}

Outcome SkfSession::changePin(const Secret &oldPin, const Secret &newPin) {
  if (!selected_) return Failure{Msg::NotSelected};
  Secret oldText, newText;
  if (!pinText(oldPin, oldText)) return Failure{Msg::WrongPinUncounted};
  if (!pinText(newPin, newText)) return Failure{Msg::NewPinRefused};
  auto g = lock();
  SKF_ULONG retries = 0;
  SKF_ULONG rv = m_->fn().SKF_ChangePIN(app_, USER_TYPE, &oldText.str()[0], &newText.str()[0], &retries);
  if (rv == SAR_PIN_LEN_RANGE || rv == SAR_PIN_INVALID) return Failure{Msg::NewPinRefused};
  if (rv != SAR_OK) return pinFailure(rv, retries);
  return std::nullopt;
}

Outcome SkfSession::number(std::string &out) {
  out = serial_;
  return std::nullopt;
}

Outcome SkfSession::type(std::string &out) {
  // SKF knows no token types: every key over it is of type 1.
  out = "1";
  return std::nullopt;
}

Outcome SkfSession::certificate(CertRole role, std::string &der) {
  auto g = lock();
  SKF_ULONG rv = containerCertificate(c_, role == CertRole::Sign, der);
  if (rv != SAR_OK) return sarFailure(rv, role == CertRole::Sign ? Missing::SignCert : Missing::EncCert);
  return std::nullopt;
}

Outcome SkfSession::needContainer(Missing missing) {
  if (c_.con) return std::nullopt;
  return Failure{missing == Missing::EncKey || missing == Missing::EncCert ? Msg::NoEncCert : Msg::NoSignCert};
}

}  // namespace token::skf

token::common::Backend &token::common::tokenBackend() {
  static token::skf::SkfBackend backend;
  return backend;
}
