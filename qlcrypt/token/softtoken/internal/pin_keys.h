// PIN derivation and key wrapping of the software token: the PIN gives, by
// PBKDF2-HMAC-SHA256 over the record's salt and iteration count, a verifier
// (kept in the record) and a wrapping key (never kept), under which the
// private keys are sealed with AES-256-GCM bound to the token number.
#pragma once

#include <string>

#include "qlcrypt/token/softtoken/internal/shared.h"
#include "qlcrypt/token/softtoken/internal/record.h"

namespace tessel {

// The PIN as the token derives its keys from a byte string in the ANSI code
// page: UTF-8 of its wide text (the bytes themselves when they do not convert).
std::string pinBytesFromAnsi(const std::string &pin);

// 32 bytes verifier + 32 bytes wrapping key.
struct PinKeys {
  Secret verifier;
  Secret kek;
};
bool derivePinKeys(const std::string &pin, const std::string &salt, long iterations, PinKeys &out);
// A fresh salt and verifier for pin; kek receives the new wrapping key.
bool setPin(TokenRecord &r, const std::string &pin, Secret &kek);
bool verifierMatches(const TokenRecord &r, const PinKeys &keys);

// AES-256-GCM under kek; the token number is bound in as associated data.
bool wrapKey(const Secret &kek, const std::string &number, const Secret &plain, std::string &wrapped);
bool unwrapKey(const Secret &kek, const std::string &number, const std::string &wrapped, Secret &plain);

// A private key sealed under kek (its DER wrapped: PKCS#1 for RSA, SEC1 for
// SM2), and opened again:
// null when the wrapping key, the token number or the sealed bytes are not
// the ones it was sealed with.
bool wrapPrivateKey(const Secret &kek, const std::string &number, EVP_PKEY *key, std::string &wrapped);
PKey unwrapPrivateKey(const Secret &kek, const std::string &number, const std::string &wrapped);

// Re-wraps every key of r, the retired ones too, from oldKek to a new PIN;
// false (r unchanged) when a key does not open or the new verifier cannot be
// made.
bool rewrapForNewPin(TokenRecord &r, const Secret &oldKek, const std::string &newPin);

}  // namespace tessel
