// The token library over SKF modules as the backend of the entry points
// (token/common): the module of the SKF_MODULE setting, and one SkfSession
// per ZRBSign_Init session, holding the selected key's device, application
// and container (selection.h says which). Calls into the module are
// serialised by its lock: a maker's module is not taken to be thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "qlcrypt/token/common/internal/backend.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/skf/internal/sar_codes.h"
#include "qlcrypt/token/skf/internal/skf_module.h"

namespace token::skf {

using namespace token::common;

struct LoadedModule {
  std::unique_ptr<SkfModule> module;
  std::recursive_mutex lock;
  const SkfFunctions &fn() const { return module->fn(); }
};

// The module that SKF_MODULE names, loaded once per path for the life of the
// process. Null, with the failure in why, when it does not load (its path and
// the system's reason) or lacks a function every use needs (named).
LoadedModule *currentModule(Failure &why);

// The failure of an SKF call: the code's token text where it has one, the
// token's error with the code and the code's name as the detail otherwise.
Failure sarFailure(SKF_ULONG rv, Missing missing = Missing::SignKey);
// A function the module lacks, named.
Failure missingFunction(const char *name);

// A key's container as one session holds it open.
struct OpenContainer {
  LoadedModule *m = nullptr;
  SKF_HCONTAINER con = nullptr;
  SKF_ULONG type = CONTAINER_TYPE_NONE;
};

// The container's public key (signing or encryption); null when it has none.
PKey containerPublicKey(const OpenContainer &c, bool sign, SKF_ULONG &rv);
// A certificate of the container (DER); empty when it has none.
SKF_ULONG containerCertificate(const OpenContainer &c, bool sign, std::string &der);
// A signature by the container's signing key as Signer::sign says.
Outcome containerSign(const OpenContainer &c, EVP_PKEY *signPublic, const EVP_MD *md, const std::string &data,
                      std::string &sig);

// The name of the container made where the application has none.
extern const char kContainer[];

class SkfSession : public BackendSession {
 public:
  ~SkfSession() override { deselect(); }
  TOKEN_BACKEND_SESSION_OVERRIDES

  // select for the key with that serial number (the first key for an empty
  // one); with createContainer, a container (SKF_CONTAINER, else kContainer)
  // is made in the application when it has none.
  Outcome open(const Secret &pin, const std::string &serial, bool createContainer);

 private:
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(m_->lock); }
  // A container is selected (the failure names the missing certificate otherwise).
  Outcome needContainer(Missing missing);
  Outcome importEncryptionPair(EVP_PKEY *pair);

  LoadedModule *m_ = nullptr;
  bool selected_ = false, loggedIn_ = false;
  SKF_DEVHANDLE dev_ = nullptr;
  SKF_HAPPLICATION app_ = nullptr;
  OpenContainer c_;
  std::string serial_;
  // The encryption key pair waiting for its certificate (kept here, in
  // memory, until the certificate comes in the same session).
  PKey pendingEnc_;
};

}  // namespace token::skf
