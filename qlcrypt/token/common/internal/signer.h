// Signing for the token libraries: a software key as a Signer, and what a
// device that signs digests only is given, made here on the host.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "qlcrypt/token/common/internal/backend.h"

namespace token::common {

// A Signer over a private key held in software (RSA or SM2).
class KeySigner : public Signer {
 public:
  explicit KeySigner(PKey key) : key_(std::move(key)) {}
  KeyAlg alg() const override;
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override;
  EVP_PKEY *key() const { return key_.get(); }

 private:
  PKey key_;
};

// The signature of data with a software key, as Signer::sign says; false on
// failure.
bool signWithKey(EVP_PKEY *key, const EVP_MD *md, const std::string &data, std::string &sig);

// The DER DigestInfo of data's md digest, which an RSA PKCS#1 v1.5 signature
// of the raw key (CKM_RSA_PKCS and the like) signs; false on failure.
bool digestInfo(const EVP_MD *md, const std::string &data, std::string &out);

// SM3 of Z and data (32 bytes), Z from the SM2 public key and the default
// user identity: what an SM2 signature signs, for a device that takes the
// digest; false when pub is no SM2 key or the digest fails.
bool sm2MessageDigest(EVP_PKEY *pub, const std::string &data, std::string &digest);

}  // namespace token::common
