// The interface beneath the ZRBSign_* entry points. The entry points of
// token/common decode their arguments, keep the sessions and the last error,
// guard every call, give the texts, and do in software whatever needs no
// token: envelopes made for a recipient, envelopes opened once the content
// key is decrypted, requests built and encoded around a signature,
// certificate fields. A token library is the backend: it selects its token,
// checks PINs, and does what touches the keys on the token. Each token
// library defines tokenBackend() once.
//
// Checks that are the same for every backend are the entry points': a
// missing certificate (NoSignCert, NoEncCert) before a missing key, SM2 keys
// and certificates refused with Sm2Unsupported by a backend without SM2, MD5
// refused for an SM2 signing key.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"

namespace token::common {

// A failed call: its message and, for the messages that carry one (attempts
// left, the token's result code), the number; detail (UTF-8), when given,
// follows the text: what failed, as a module's name of it (a module's path
// and the system's reason, a function it lacks, the name of its code).
struct Failure {
  Msg msg;
  long number = 0;
  std::string detail = std::string();
};

// What a backend call gives: nullopt when it succeeded.
using Outcome = std::optional<Failure>;

// The two certificates of a token, by the selector of ZRBSign_GetCurrentCert.
enum class CertRole { Sign = 0, Encrypt = 1 };

// A private key that signs where it is held (in software or on a device).
// Used by one thread at a time, while its session lasts.
class Signer {
 public:
  virtual ~Signer() = default;
  virtual KeyAlg alg() const = 0;
  // The signature of data: PKCS#1 v1.5 over md for an RSA key; for an SM2
  // key the DER of (r, s) over SM3 of Z and data with the default user
  // identity (md is not used). A device that signs digests only gets them
  // from digestInfo and sm2MessageDigest (internal/signer.h).
  virtual Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) = 0;
};

// The key pair of a certificate request, made where the backend keeps keys.
// Dropped (removed from the token) when it goes without keep().
class RequestKey : public Signer {
 public:
  // The public key of the pair; owned by the request key.
  virtual EVP_PKEY *publicKey() const = 0;
  // The request is made: the private key stays on the token as the pending
  // signing key (an earlier request's goes) until its certificate comes.
  virtual Outcome keep() = 0;
};

// Decrypts an envelope's encrypted content key with an encryption key of the
// token: RSA PKCS#1 v1.5, or SM2 (the GM/T 0009 cipher text) for an SM2 key.
// The failure otherwise (Msg::DecryptFailed when it does not decrypt).
using KeyDecrypter = std::function<Outcome(const std::string &encryptedKey, platform::Secret &contentKey)>;

// Decrypts an envelope's content where the key is held, for a device that
// keeps the content key inside (it imports the encrypted key and decrypts
// with it): the encrypted content key, the content cipher (OpenSSL's NID),
// its IV and the cipher text (PKCS#7 padding). Msg::CipherUnsupported when
// the device cannot do that cipher, Msg::DecryptFailed when it does not open.
using ContentDecrypter = std::function<std::optional<Msg>(const std::string &encryptedKey, int cipherNid,
                                                          const std::string &iv, const std::string &cipherText,
                                                          platform::Secret &plain)>;

// An encryption key that may open envelopes: its certificate (DER), which
// names the envelopes' recipient, and its decrypter; or, where the content
// key never leaves the device, its content decrypter (used when set).
struct EnvelopeKey {
  std::string certDer;
  KeyDecrypter decrypt;
  ContentDecrypter openContent = nullptr;
};

// The state of one ZRBSign_Init session in the backend. The entry points call
// it from one thread at a time. Every call but deselect, select and
// changePin comes after ready() succeeded; those that use a key (signingKey,
// envelopeKeys, newRequestKey, the accept calls) after ready(true).
class BackendSession {
 public:
  virtual ~BackendSession() = default;

  // Ends the selection whatever state it is in: logins end, keys and PIN
  // material are wiped. Also when the session closes.
  virtual void deselect() = 0;
  // Selects the first token present (the session holds no selection). With
  // a PIN (not empty), checks it and opens the key operations.
  virtual Outcome select(const platform::Secret &pin) = 0;
  // A token is selected (with needPin, with a verified PIN) and still usable.
  virtual Outcome ready(bool needPin) = 0;
  // Changes the selected token's PIN (neither PIN empty); the token stays
  // selected.
  virtual Outcome changePin(const platform::Secret &oldPin, const platform::Secret &newPin) = 0;

  virtual Outcome number(std::string &out) = 0;
  // Decimal digits.
  virtual Outcome type(std::string &out) = 0;
  // The certificate's DER; empty when the token holds none.
  virtual Outcome certificate(CertRole role, std::string &der) = 0;

  // The signer of the signing key (Msg::NoSignKey when there is none).
  virtual Outcome signingKey(std::unique_ptr<Signer> &out) = 0;
  // The encryption keys that may open an envelope, the current one first
  // (Msg::NoEncKey when there is none).
  virtual Outcome envelopeKeys(std::vector<EnvelopeKey> &out) = 0;
  // A new key pair of alg (RSA of rsaBits bits) for a certificate request.
  virtual Outcome newRequestKey(KeyAlg alg, int rsaBits, std::unique_ptr<RequestKey> &out) = 0;
  // Stores cert as the signing certificate: of the pending request key,
  // which becomes the signing key, or of the current signing key;
  // Msg::CertMismatch when it belongs to neither.
  virtual Outcome acceptSigningCert(X509 *cert) = 0;
  // Keeps key aside as the next encryption key, until its certificate comes.
  virtual Outcome acceptEncryptionKey(EVP_PKEY *key) = 0;
  // Installs cert for the waiting encryption key (which becomes the current
  // one) or for the current one; Msg::NoEncKey when there is no key,
  // Msg::CertMismatch when it belongs to neither.
  virtual Outcome acceptEncryptionCert(X509 *cert) = 0;
};

// Declares every call of BackendSession in a backend's session class.
#define TOKEN_BACKEND_SESSION_OVERRIDES                                                       \
  void deselect() override;                                                                   \
  Outcome select(const platform::Secret &pin) override;                                      \
  Outcome ready(bool needPin) override;                                                       \
  Outcome changePin(const platform::Secret &oldPin, const platform::Secret &newPin) override; \
  Outcome number(std::string &out) override;                                                  \
  Outcome type(std::string &out) override;                                                    \
  Outcome certificate(CertRole role, std::string &der) override;                              \
  Outcome signingKey(std::unique_ptr<Signer> &out) override;                                  \
  Outcome envelopeKeys(std::vector<EnvelopeKey> &out) override;                               \
  Outcome newRequestKey(KeyAlg alg, int rsaBits, std::unique_ptr<RequestKey> &out) override;  \
  Outcome acceptSigningCert(X509 *cert) override;                                             \
  Outcome acceptEncryptionKey(EVP_PKEY *key) override;                                        \
  Outcome acceptEncryptionCert(X509 *cert) override;

class Backend {
 public:
  virtual ~Backend() = default;
  // The token keeps SM2 keys and certificates.
  virtual bool sm2() const = 0;
  // The state of a new session (ZRBSign_Init); null when it cannot be made.
  virtual std::unique_ptr<BackendSession> newSession() = 0;
  // The number of tokens present, for ZRBSign_QuickFindToken (0 for none or
  // on failure); no session.
  virtual int32_t tokenCount() = 0;
};

// The backend of this token library, defined once by the library.
Backend &tokenBackend();

// Sessions opened with ZRBSign_Init and not yet closed.
size_t openEntrySessions();
// Runs f while no session is open, and gives its result; false (f not run)
// while sessions are open.
bool whenNoSessionOpen(const std::function<bool()> &f);

}  // namespace token::common
