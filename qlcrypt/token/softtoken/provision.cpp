#include "qlcrypt/token/softtoken/provision.h"

#include <openssl/objects.h>
#include <openssl/rand.h>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/softtoken/internal/login.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/token_store.h"

namespace tessel {
namespace {

bool failWith(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

bool digitsOnly(const std::string &s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string provisionFolder(const std::string &number) {
  return exports::guard(std::string(), [&] { return platform::joinPath(TokenStore::root(), number); });
}

bool provisionCreate(const std::string &numberIn, const std::string &type, std::string *createdNumber,
                     std::string *error) {
  return exports::guard(
      false,
      [&] {
        std::string number = numberIn;
        if (number.empty()) {
          unsigned char rnd[16];
          if (RAND_bytes(rnd, sizeof rnd) != 1) return failWith(error, "random generator failed");
          for (unsigned char b : rnd) number += static_cast<char>('0' + b % 10);
          if (number[0] == '0') number[0] = '1';
        }
        if (!digitsOnly(number)) return failWith(error, "token number must be 1 to 32 digits");
        if (!type.empty() && !digitsOnly(type)) return failWith(error, "token type must be digits");
        if (TokenStore::root().empty()) return failWith(error, "TOKEN_DIR is not set");
        std::string factory = platform::setting("FACTORY_PIN");
        if (factory.empty()) return failWith(error, "FACTORY_PIN is not set");
        TokenRecord r;
        r.number = number;
        r.type = type.empty() ? "1" : type;
        Secret kek;
        Secret pin(pinBytesFromAnsi(factory));
        if (!setPin(r, pin.str(), kek)) return failWith(error, "TOKEN_PIN_ITERATIONS is unusable");
        if (!TokenStore::create(provisionFolder(number), r))
          return failWith(error, "token " + number + " exists already or cannot be written");
        if (createdNumber) *createdNumber = number;
        return true;
      },
      [&] { return failWith(error, "token creation failed"); });
}

namespace {

// The request's public key and subject, when its signature is valid.
Req verifiedRequest(const std::string &requestDer, std::string *error) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(requestDer.data());
  Req req(d2i_X509_REQ(nullptr, &p, static_cast<long>(requestDer.size())));
  if (!req) {
    failWith(error, "request does not decode");
    return req;
  }
  if (!requestSignatureValid(req.get())) {
    failWith(error, "request signature is not valid");
    req.reset();
  }
  return req;
}

bool loadCa(const std::string &keyDer, const std::string &certDer, PKey &key, Cert &cert, std::string *error) {
  key = tokenKeyFromDer(keyDer);  // an RSA or an SM2 CA
  cert = certFromDer(certDer);
  if (!key || !cert || !keyMatchesCert(key.get(), cert.get()))
    return failWith(error, "CA key and certificate do not belong together");
  return true;
}

// What issuing from a request takes: the CA and the verified request.
struct IssueInput {
  PKey caKey;
  Cert caCert;
  Req req;
};

bool loadIssueInput(const std::string &caKeyDer, const std::string &caCertDer, const std::string &requestDer,
                    IssueInput &in, std::string *error) {
  if (!loadCa(caKeyDer, caCertDer, in.caKey, in.caCert, error)) return false;
  in.req = verifiedRequest(requestDer, error);
  return static_cast<bool>(in.req);
}

}  // namespace

bool provisionIssue(const std::string &caKeyDer, const std::string &caCertDer, const std::string &requestDer,
                    long days, bool forEncryption, std::string *certDer, std::string *error) {
  return exports::guard(
      false,
      [&] {
        IssueInput in;
        if (!loadIssueInput(caKeyDer, caCertDer, requestDer, in, error)) return false;
        Cert cert = issueCertificate(in.caKey.get(), in.caCert.get(), X509_REQ_get0_pubkey(in.req.get()),
                                     X509_REQ_get_subject_name(in.req.get()), days, forEncryption);
        if (!cert) return failWith(error, "certificate cannot be issued");
        if (certDer) *certDer = certToDer(cert.get());
        return true;
      },
      [&] { return failWith(error, "certificate cannot be issued"); });
}

bool provisionIssueKeyPair(const std::string &caKeyDer, const std::string &caCertDer,
                           const std::string &requestDer, long days, std::string *keyDer, std::string *certDer,
                           std::string *error) {
  return exports::guard(
      false,
      [&] {
        IssueInput in;
        if (!loadIssueInput(caKeyDer, caCertDer, requestDer, in, error)) return false;
        // A pair of the request key's algorithm.
        std::optional<KeyAlg> alg = keyAlgOf(X509_REQ_get0_pubkey(in.req.get()));
        if (!alg) return failWith(error, "the request's key is neither RSA nor SM2");
        std::optional<int> bits = keyBits();
        if (*alg == KeyAlg::Rsa && !bits) return failWith(error, "TOKEN_KEY_BITS is unusable");
        PKey key = generateKey(*alg, bits.value_or(0));
        if (!key) return failWith(error, "key generation failed");
        Cert cert = issueCertificate(in.caKey.get(), in.caCert.get(), key.get(), X509_REQ_get_subject_name(in.req.get()),
                                     days, true);
        if (!cert) return failWith(error, "certificate cannot be issued");
        Secret der = privateKeyToDer(key.get());
        if (der.empty()) return failWith(error, "key cannot be encoded");
        if (keyDer) *keyDer = der.str();
        if (certDer) *certDer = certToDer(cert.get());
        return true;
      },
      [&] { return failWith(error, "certificate cannot be issued"); });
}

std::vector<std::string> provisionList() {
  std::vector<std::string> numbers;
  // After a failure, the numbers found until then.
  return exports::guard(
      std::vector<std::string>(),
      [&] {
        for (const std::string &folder : TokenStore::list()) {
          TokenRecord r;
          if (TokenStore::load(folder, r)) numbers.push_back(r.number);
        }
        return numbers;
      },
      [&] { return numbers; });
}

bool provisionEnrol(const std::string &number, const std::string &pinAnsi, const std::string &caKeyDer,
                    const std::string &caCertDer, const Subject &subject, long days, std::string *error) {
  return exports::guard(
      false,
      [&] {
        if (!digitsOnly(number)) return failWith(error, "token number must be 1 to 32 digits");
        std::string folder = provisionFolder(number);
        PKey caKey;
        Cert caCert;
        if (!loadCa(caKeyDer, caCertDer, caKey, caCert, error)) return false;
        std::optional<KeyAlg> alg = keyAlgSetting();
        if (!alg) return failWith(error, "TOKEN_KEY_ALG is unusable");
        std::optional<int> bits = keyBits();
        if (*alg == KeyAlg::Rsa && !bits) return failWith(error, "TOKEN_KEY_BITS is unusable");
        Name name = subjectName(subject);
        if (!name) return failWith(error, "subject cannot be encoded");
        Secret pin(pinBytesFromAnsi(pinAnsi));
        PinCheck check = checkPin(folder, pin.str());
        if (!check.ok) return failWith(error, "PIN not accepted by token " + number);
        PKey signKey = generateKey(*alg, bits.value_or(0)), encKey = generateKey(*alg, bits.value_or(0));
        if (!signKey || !encKey) return failWith(error, "key generation failed");
        Cert signCert = issueCertificate(caKey.get(), caCert.get(), signKey.get(), name.get(), days, false);
        Cert encCert = issueCertificate(caKey.get(), caCert.get(), encKey.get(), name.get(), days, true);
        if (!signCert || !encCert) return failWith(error, "certificate cannot be issued");
        TokenRecord add;
        if (!wrapPrivateKey(check.keys.kek, check.record.number, signKey.get(), add.signKey) ||
            !wrapPrivateKey(check.keys.kek, check.record.number, encKey.get(), add.encKey))
          return failWith(error, "keys cannot be wrapped");
        bool stale = false;
        TokenStore::Update u = TokenStore::update(folder, [&](TokenRecord &cur) {
          if (cur.salt != check.record.salt || cur.verifier != check.record.verifier) {
            stale = true;
            return false;
          }
          cur.signKey = add.signKey;
          cur.keyAlg = *alg;
          cur.signCert = certToDer(signCert.get());
          cur.encKey = add.encKey;
          cur.encCert = certToDer(encCert.get());
          cur.pendingKey.clear();
          cur.pendingEncKey.clear();
          return true;
        });
        if (stale) return failWith(error, "the PIN of token " + number + " changed meanwhile");
        if (u != TokenStore::Update::Written) return failWith(error, "token " + number + " cannot be written");
        return true;
      },
      [&] { return failWith(error, "enrolment failed"); });
}

bool provisionEnrolled(const std::string &number) {
  try {
    if (!digitsOnly(number)) return false;
    TokenRecord r;
    return TokenStore::load(provisionFolder(number), r) && !r.signCert.empty();
  } catch (...) {
    return false;
  }
}

bool provisionRemove(const std::string &number, std::string *error) {
  return exports::guard(
      false,
      [&] {
        if (!digitsOnly(number)) return failWith(error, "token number must be 1 to 32 digits");
        std::string folder = provisionFolder(number);
        if (!platform::fileExists(TokenStore::recordPath(folder))) return failWith(error, "no token " + number);
        if (!TokenStore::remove(folder)) return failWith(error, "token " + number + " cannot be removed");
        return true;
      },
      [&] { return failWith(error, "token removal failed"); });
}

}  // namespace tessel
