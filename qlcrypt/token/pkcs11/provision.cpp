#include "qlcrypt/token/pkcs11/provision.h"

#include <openssl/x509.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/token/pkcs11/internal/p11_module.h"
#include "qlcrypt/token/pkcs11/internal/session.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace token::pkcs11 {
namespace {

bool failWith(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

std::string hexCode(CK_RV rv) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(rv));
  return buf;
}

// A key pair on the token with a certificate issued for it.
CK_RV enrolPair(const Objects &o, int bits, bool forEncryption, EVP_PKEY *caKey, X509 *caCert, X509_NAME *name,
                long days, CK_OBJECT_HANDLE &key) {
  const char *label = forEncryption ? kEncLabel : kSignLabel;
  CK_OBJECT_HANDLE pub;
  CK_RV rv = o.generateKeyPair(bits, forEncryption, label, key, pub);
  if (rv != CKR_OK) return rv;
  PKey subjectKey = o.publicKey(pub);
  o.destroy(pub);
  std::string id;
  Cert cert = subjectKey ? issueCertificate(caKey, caCert, subjectKey.get(), name, days, forEncryption)
                                 : nullptr;
  CK_OBJECT_HANDLE certObj;
  rv = !cert || !o.attribute(key, CKA_ID, id) ? CKR_FUNCTION_FAILED : o.createCertificate(cert.get(), id, label, certObj);
  if (rv != CKR_OK) {
    o.destroy(key);
    return rv;
  }
  // What this pair replaces.
  for (CK_OBJECT_HANDLE c : o.find(CKO_CERTIFICATE, label))
    if (c != certObj) o.destroy(c);
  for (const char *l : {label, forEncryption ? kPendingEncLabel : kPendingSignLabel})
    for (CK_OBJECT_HANDLE k : o.find(CKO_PRIVATE_KEY, l))
      if (k != key) o.destroy(k);
  return CKR_OK;
}

}  // namespace

bool provisionEnrol(const std::string &serial, const std::string &pinAnsi, const std::string &caKeyDer,
                    const std::string &caCertDer, const Subject &subject, long days, std::string *error) {
  return exports::guard(
      false,
      [&] {
        PKey caKey = privateKeyFromDer(caKeyDer);
        Cert caCert = certFromDer(caCertDer);
        if (!caKey || !caCert || !keyMatchesCert(caKey.get(), caCert.get()))
          return failWith(error, "CA key and certificate do not belong together");
        std::optional<KeyAlg> alg = keyAlgSetting();
        if (!alg) return failWith(error, "TOKEN_KEY_ALG is unusable");
        if (*alg == KeyAlg::Sm2)
          return failWith(error, "PKCS#11 has no standard SM2 mechanism: TOKEN_KEY_ALG=sm2 is refused");
        std::optional<int> bits = keyBits();
        if (!bits) return failWith(error, "TOKEN_KEY_BITS is unusable");
        Name name = subjectName(subject);
        if (!name) return failWith(error, "subject cannot be encoded");
        Secret pin;
        if (!pinFromAnsi(pinAnsi, pin)) return failWith(error, "PIN cannot be converted");
        Module *m = currentModule();
        if (!m) return failWith(error, "TOKEN_MODULE cannot be loaded");

        CK_ULONG n = 0;
        std::vector<CK_SLOT_ID> slots;
        if (m->f->C_GetSlotList(CK_TRUE, nullptr, &n) == CKR_OK && n > 0) {
          slots.resize(n);
          if (m->f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) n = 0;
          slots.resize(n);
        }
        CK_SLOT_ID slot = 0;
        bool found = false;
        for (CK_SLOT_ID s : slots) {
          CK_TOKEN_INFO info;
          if (m->f->C_GetTokenInfo(s, &info) != CKR_OK) continue;
          std::string sn(reinterpret_cast<char *>(info.serialNumber), sizeof info.serialNumber);
          sn.erase(sn.find_last_not_of(' ') + 1);
          if (sn == serial) {
            slot = s;
            found = true;
            break;
          }
        }
        if (!found) return failWith(error, "no token " + serial);

        static const char owner = 0;  // holds the login like a session
        if (!m->acquireLogin(slot, &owner, std::chrono::seconds(60))) return failWith(error, "token " + serial + " is busy");
        CK_SESSION_HANDLE s;
        CK_RV rv = m->openSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, s);
        if (rv == CKR_OK) {
          rv = m->f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(&pin.str()[0]), pin.size());
          if (rv == CKR_OK) {
            Objects o(m->f, s);
            CK_OBJECT_HANDLE signKey, encKey;
            rv = enrolPair(o, *bits, false, caKey.get(), caCert.get(), name.get(), days, signKey);
            if (rv == CKR_OK) rv = enrolPair(o, *bits, true, caKey.get(), caCert.get(), name.get(), days, encKey);
            m->f->C_Logout(s);
          }
          m->closeSession(s);
        }
        m->releaseLogin(slot, &owner);
        if (rv == CKR_PIN_INCORRECT) return failWith(error, "PIN not accepted by token " + serial);
        if (rv != CKR_OK) return failWith(error, "enrolment failed: " + hexCode(rv));
        return true;
      },
      [&] { return failWith(error, "enrolment failed"); });
}

}  // namespace token::pkcs11
