// Token operations shared by the ZRBSign_* functions and the provisioning API.
#pragma once

#include <optional>
#include <string>

#include "token/softtoken/internal/ossl.h"
#include "token/softtoken/internal/texts.h"
#include "token/softtoken/internal/token_store.h"

namespace tessel {

// The PIN as the token derives its keys from it: UTF-8 of the wide text.
std::string pinBytesFromWide(const std::u16string &pin);
std::string pinBytesFromAnsi(const std::string &pin);

// Outcome of a PIN check against the token in folder.
struct PinCheck {
  bool ok = false;
  Msg error = Msg::CryptoFailed;  // when !ok
  long attemptsLeft = 0;          // with Msg::WrongPin
  TokenRecord record;             // the record the PIN was checked against
  PinKeys keys;                   // with ok
};

// The consecutive-failure limit (TOKEN_PIN_LIMIT), nullopt when unusable.
std::optional<long> pinLimit();

// Refuses a locked token without looking at the PIN; counts a wrong PIN and
// resets the count after a right one, each as one atomic change.
PinCheck checkPin(const std::string &folder, const std::string &pin);

// Re-wraps every key of r from oldKek to a new PIN; false (r unchanged) when a
// key does not open or the new verifier cannot be made.
bool rewrapForNewPin(TokenRecord &r, const Secret &oldKek, const std::string &newPin);

// Appends an attribute; the string type is chosen from the bytes as for names
// built by the library (PrintableString, IA5String or T61String).
bool addNameEntry(X509_NAME *name, int nid, const std::string &bytes);

// A version-3 certificate for subjectKey, issued and signed (SHA-256) by the CA.
Cert issueCertificate(EVP_PKEY *caKey, X509 *caCert, EVP_PKEY *subjectKey, X509_NAME *subject,
                      long days, bool forEncryption);

// Key size for new token keys (TOKEN_KEY_BITS), nullopt when unusable.
std::optional<int> keyBits();

// PKCS#1 v1.5 signature with md.
bool signWith(EVP_PKEY *key, const EVP_MD *md, const std::string &data, std::string &sig);

// Opens and checks the wrapped key.
PKey unwrapPrivateKey(const Secret &kek, const std::string &number, const std::string &wrapped);
bool wrapPrivateKey(const Secret &kek, const std::string &number, EVP_PKEY *key, std::string &wrapped);

}  // namespace tessel
