// The SKF module of the setting, its failures as the entry points report
// them, and what the library reads from and does with a container.
#include <map>

#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/common/internal/signer.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "qlcrypt/token/skf/internal/skf_session.h"

namespace token::skf {
namespace {

// What every use of a key needs.
const char *const kRequired[] = {"SKF_EnumDev",        "SKF_ConnectDev",      "SKF_DisConnectDev",
                                 "SKF_GetDevInfo",     "SKF_EnumApplication", "SKF_OpenApplication",
                                 "SKF_CloseApplication", "SKF_VerifyPIN",     "SKF_ChangePIN",
                                 "SKF_EnumContainer",  "SKF_OpenContainer",   "SKF_CloseContainer",
                                 "SKF_ExportCertificate", "SKF_ExportPublicKey"};

// The largest certificate taken from a module.
constexpr SKF_ULONG kMaxCert = 64 * 1024;

// Held for the whole of currentModule, loading included, so two threads that ask for the same path
// at once end with one entry and one load.
std::mutex modulesMutex;

}  // namespace

// A failed load is not stored, so the next call tries the path again. A module that loads but
// lacks functions is stored, and is refused again by the check below.
LoadedModule *currentModule(Failure &why) {
  const std::string path = platform::setting("SKF_MODULE");
  if (path.empty()) {
    why = Failure{Msg::NoModule, 0, "SKF_MODULE is not set"};
    return nullptr;
  }
  std::lock_guard<std::mutex> g(modulesMutex);
  // Loaded modules stay: sessions and signers of other threads may use them.
  static std::map<std::string, std::unique_ptr<LoadedModule>> *modules =
      new std::map<std::string, std::unique_ptr<LoadedModule>>;
  auto it = modules->find(path);
  if (it == modules->end()) {
    std::string error;
    std::unique_ptr<SkfModule> m = SkfModule::load(path, error);
    if (!m) {
      why = Failure{Msg::NoModule, 0, error};
      return nullptr;
    }
    auto loaded = std::make_unique<LoadedModule>();
    loaded->module = std::move(m);
    it = modules->emplace(path, std::move(loaded)).first;
  }
  // Run for stored modules too. Passing it is what lets the functions below call
  // SKF_ExportPublicKey and SKF_ExportCertificate without a null test; a function outside
  // kRequired, such as SKF_ECCSignData, has to be tested before use.
  std::string lacking;
  for (const char *name : kRequired)
    if (it->second->module->exportName(name).empty()) lacking += (lacking.empty() ? "" : ", ") + std::string(name);
  if (!lacking.empty()) {
    why = Failure{Msg::NoModule, 0, path + ": lacks " + lacking};
    return nullptr;
  }
  // The map owns the object through a unique_ptr, so the pointer stays good when later paths are
  // added.
  return it->second.get();
}

// SAR_OK is not singled out here, so callers test rv first.
Failure sarFailure(SKF_ULONG rv, Missing missing) {
  std::optional<Msg> m = msgForSar(rv, missing);
  // A code with a text of its own gives that text alone, as the other libraries give it.
  if (m) return Failure{*m};
  return Failure{Msg::TokenError, static_cast<long>(rv), describeSar(rv)};
}

Failure missingFunction(const char *name) { return Failure{Msg::TokenError, 0, std::string("lacks ") + name}; }

// Takes no lock: the session methods hold the module's lock around it. Null with rv left at SAR_OK
// means that the call succeeded but gave no usable key, which signingKey reports as NoSignKey;
// null with another rv is a failure of the module. Any type but ECC is read as RSA.
PKey containerPublicKey(const OpenContainer &c, bool sign, SKF_ULONG &rv) {
  const SkfFunctions &f = c.m->fn();
  if (c.type == CONTAINER_TYPE_ECC) {
    ECCPUBLICKEYBLOB blob{};
    SKF_ULONG n = sizeof blob;
    rv = f.SKF_ExportPublicKey(c.con, sign, reinterpret_cast<SKF_BYTE *>(&blob), &n);
    return PKey(rv == SAR_OK && n <= sizeof blob ? keyFromEccPublicBlob(blob) : nullptr);
  }
  RSAPUBLICKEYBLOB blob{};
  SKF_ULONG n = sizeof blob;
  rv = f.SKF_ExportPublicKey(c.con, sign, reinterpret_cast<SKF_BYTE *>(&blob), &n);
  return PKey(rv == SAR_OK && n <= sizeof blob ? keyFromRsaPublicBlob(blob) : nullptr);
}

// Having no certificate is SAR_OK with der empty, so callers test both. der is cleared first and
// set last, so no failure leaves old or partial bytes in it.
SKF_ULONG containerCertificate(const OpenContainer &c, bool sign, std::string &der) {
  der.clear();
  if (!c.con) return SAR_OK;
  SKF_ULONG n = 0;
  SKF_ULONG rv = c.m->fn().SKF_ExportCertificate(c.con, sign, nullptr, &n);
  if (rv == SAR_CERTNOTFOUNTERR || rv == SAR_FILE_NOT_EXIST || (rv == SAR_OK && n == 0)) return SAR_OK;
  if (rv != SAR_OK) return rv;
  // Tested before the buffer is made, since n comes from the module: 65536 bytes pass, 65537 do
  // not.
  if (n > kMaxCert) return SAR_INDATALENERR;
  std::string buf(n, '\0');
  rv = c.m->fn().SKF_ExportCertificate(c.con, sign, reinterpret_cast<SKF_BYTE *>(&buf[0]), &n);
  if (rv != SAR_OK) return rv;
  if (n > buf.size()) return SAR_INDATALENERR;  // more than the buffer: never read past it
  // The second call may write less than the first announced: with 1200 announced and 1180 written,
  // the 20 spare zero bytes are cut off.
  buf.resize(n);
  der = buf;
  return SAR_OK;
}

// SkfSigner::sign holds the module's lock around this. md counts for RSA only; the SM2 branch uses
// SM3 whatever it says.
Outcome containerSign(const OpenContainer &c, EVP_PKEY *signPublic, const EVP_MD *md, const std::string &data,
                      std::string &sig) {
  const SkfFunctions &f = c.m->fn();
  if (c.type == CONTAINER_TYPE_ECC) {
    if (!f.SKF_ECCSignData) return missingFunction("SKF_ECCSignData");
    std::string e;
    // The public key is hashed into e through Z, so signPublic must be the container's own signing
    // key, or the signature will not verify.
    if (!sm2MessageDigest(signPublic, data, e)) return Failure{Msg::CryptoFailed};
    ECCSIGNATUREBLOB blob{};
    SKF_ULONG rv = f.SKF_ECCSignData(c.con, reinterpret_cast<SKF_BYTE *>(&e[0]), static_cast<SKF_ULONG>(e.size()), &blob);
    if (rv != SAR_OK) return sarFailure(rv);
    sig = signatureDer(blob);
    if (sig.empty()) return Failure{Msg::CryptoFailed, 0, "the module's signature is out of bounds"};
    return std::nullopt;
  }
  if (!f.SKF_RSASignData) return missingFunction("SKF_RSASignData");
  std::string info;
  if (!digestInfo(md, data, info)) return Failure{Msg::CryptoFailed};
  const size_t width = static_cast<size_t>(EVP_PKEY_get_size(signPublic));
  std::string out(MAX_RSA_MODULUS_LEN, '\0');
  SKF_ULONG n = static_cast<SKF_ULONG>(out.size());
  SKF_ULONG rv = f.SKF_RSASignData(c.con, reinterpret_cast<SKF_BYTE *>(&info[0]), static_cast<SKF_ULONG>(info.size()),
                                   reinterpret_cast<SKF_BYTE *>(&out[0]), &n);
  if (rv != SAR_OK) return sarFailure(rv);
  // An RSA signature is exactly as long as the modulus, 256 bytes for a 2048-bit key, so a shorter
  // length is refused as well as a longer one.
  if (n != width) return Failure{Msg::CryptoFailed, 0, "the module's signature is out of bounds"};
  out.resize(n);
  sig = out;
  return std::nullopt;
}

}  // namespace token::skf
