/*
 * Enrols an SKF key with certificates from a given CA key, and lists the keys and containers
 * present. Enrolment checks its inputs and settings before a session is opened, then works in a
 * fixed order: signing pair, signing certificate, encryption pair, encryption certificate. Listing
 * never logs in; it walks the devices, the chosen application and its containers under the
 * module's lock. Both functions answer with a bool and put the reason for a failure into error,
 * which may be null.
 */
#include "qlcrypt/token/skf/provision.h"

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/common/internal/wide_text.h"
#include "qlcrypt/token/skf/internal/name_list.h"
#include "qlcrypt/token/skf/internal/selection.h"
#include "qlcrypt/token/skf/internal/skf_session.h"

namespace token::skf {
namespace {

// Returns false so that a caller can report and leave in one return statement; with a null error
// the text is dropped.
bool failWith(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

// With no detail and Msg::Locked, the step "selecting key 7" gives "selecting key 7 failed (PIN
// locked)".
std::string why(const std::string &step, const Failure &f) {
  return step + " failed" + (f.detail.empty() ? std::string() : ": " + f.detail) +
         (f.msg == Msg::WrongPin || f.msg == Msg::WrongPinUncounted ? " (PIN not accepted)" : "") +
         (f.msg == Msg::Locked ? " (PIN locked)" : "");
}

// A key's line: its serial number and label.
std::string line(const std::string &a, const std::string &b) { return b.empty() ? a : a + " " + b; }

}  // namespace

bool provisionEnrol(const std::string &serial, const std::string &pinAnsi, const std::string &caKeyDer,
                    const std::string &caCertDer, const Subject &subject, long days, std::string *error) {
  return exports::guard(
      false,
      [&] {
        PKey caKey = tokenKeyFromDer(caKeyDer);
        Cert caCert = certFromDer(caCertDer);
        if (!caKey || !caCert || !keyMatchesCert(caKey.get(), caCert.get()))
          return failWith(error, "CA key and certificate do not belong together");
        std::optional<KeyAlg> alg = keyAlgSetting();
        if (!alg) return failWith(error, "TOKEN_KEY_ALG is unusable");
        std::optional<int> bits = keyBits();
        // SM2 needs no size, so unusable bits stop RSA alone; the calls below then get 0 from
        // value_or.
        if (*alg == KeyAlg::Rsa && !bits) return failWith(error, "TOKEN_KEY_BITS is unusable");
        Name name = subjectName(subject);
        if (!name) return failWith(error, "subject cannot be encoded");
        Secret pin;
        // An empty PIN is refused because SkfSession::open skips VerifyPIN for one and would carry
        // on without a login.
        if (!pinFromAnsi(pinAnsi, pin) || pin.empty()) return failWith(error, "PIN cannot be converted");

        SkfSession s;
        // An Outcome holds a value when the step failed, so each step here reads "if it failed,
        // report and stop".
        if (Outcome o = s.open(pin, serial, true)) return failWith(error, why("selecting key " + serial, *o));
        std::unique_ptr<RequestKey> key;
        if (Outcome o = s.newRequestKey(*alg, bits.value_or(0), key))
          return failWith(error, why("generating the signing pair", *o));
        Cert sign = issueCertificate(caKey.get(), caCert.get(), key->publicKey(), name.get(), days, false);
        if (!sign) return failWith(error, "issuing the signing certificate failed");
        if (Outcome o = s.acceptSigningCert(sign.get()))
          return failWith(error, why("importing the signing certificate", *o));
        // This pair is made in the process, not on the key, and comes after the signing pair
        // because its import wraps it for the signing key.
        PKey enc = generateKey(*alg, bits.value_or(0));
        // A failed generation leaves encCert null as well, so one test covers both.
        Cert encCert = enc ? issueCertificate(caKey.get(), caCert.get(), enc.get(), name.get(), days, true) : nullptr;
        if (!encCert) return failWith(error, "issuing the encryption certificate failed");
        if (Outcome o = s.acceptEncryptionKey(enc.get())) return failWith(error, why("taking the encryption pair", *o));
        if (Outcome o = s.acceptEncryptionCert(encCert.get()))
          return failWith(error, why("importing the encryption pair", *o));
        return true;
      },
      [&] { return failWith(error, "enrolment failed"); });
}

bool provisionList(std::vector<std::string> *lines, std::string *error) {
  return exports::guard(
      false,
      [&] {
        Failure f;
        LoadedModule *m = currentModule(f);
        if (!m) return failWith(error, f.detail);
        std::lock_guard<std::recursive_mutex> g(m->lock);
        const SkfFunctions &fn = m->fn();
        SKF_ULONG rv = SAR_OK;
        for (const KeyInfo &k : presentKeys(fn, rv)) {
          // Added before connecting, so a key that refuses the connection is still listed.
          lines->push_back(line(k.info.serial, k.info.label));
          SKF_DEVHANDLE dev = nullptr;
          if (fn.SKF_ConnectDev(const_cast<char *>(k.device.c_str()), &dev) != SAR_OK) continue;
          const auto apps = fetchNameList([&](char *b, SKF_ULONG *n) { return fn.SKF_EnumApplication(dev, b, n); }, rv);
          const std::string appName = apps ? chooseApplication(*apps, platform::setting("SKF_APPLICATION")) : "";
          SKF_HAPPLICATION app = nullptr;
          if (!appName.empty() && fn.SKF_OpenApplication(dev, const_cast<char *>(appName.c_str()), &app) == SAR_OK) {
            const auto names =
                fetchNameList([&](char *b, SKF_ULONG *n) { return fn.SKF_EnumContainer(app, b, n); }, rv);
            for (const std::string &c : names ? *names : std::vector<std::string>()) {
              ContainerFacts facts = probeContainer(fn, app, c);
              // A container that could not be opened keeps the default type and shows as empty
              // too.
              const char *type = facts.type == CONTAINER_TYPE_ECC   ? "SM2"
                                 : facts.type == CONTAINER_TYPE_RSA ? "RSA"
                                                                    : "empty";
              lines->push_back("  " + c + " " + type + (facts.signCert ? " signing-certificate" : ""));
            }
            fn.SKF_CloseApplication(app);
          }
          fn.SKF_DisConnectDev(dev);
        }
        // rv may hold the code of a failed name query by now, but that key already has its line.
        // Only an empty list turns rv into a failure, so the caller should pass lines in empty.
        if (rv != SAR_OK && lines->empty()) return failWith(error, describeSar(rv));
        return true;
      },
      [&] { return failWith(error, "listing failed"); });
}

}  // namespace token::skf
