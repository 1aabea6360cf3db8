// Helpers of the crypto tests: RSA key pairs made once per process with
// OpenSSL, hex, and the message of a raised BException.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "qlcrypt/text/crypto_exception.h"

namespace testing_support {

struct KeyPair {
  std::string pub;   // PKCS#1 RSAPublicKey DER
  std::string priv;  // PKCS#1 RSAPrivateKey DER
};

inline std::string encodeKey(EVP_PKEY *k, bool priv) {
  int n = priv ? i2d_PrivateKey(k, nullptr) : i2d_PublicKey(k, nullptr);
  if (n <= 0) throw std::runtime_error("i2d failed");
  std::string out(static_cast<size_t>(n), '\0');
  unsigned char *p = reinterpret_cast<unsigned char *>(&out[0]);
  priv ? i2d_PrivateKey(k, &p) : i2d_PublicKey(k, &p);
  return out;
}

// The pair of that size; index tells apart several pairs of one size.
inline const KeyPair &rsaPair(int bits, int index = 0) {
  static std::map<std::pair<int, int>, KeyPair> pairs;
  auto it = pairs.find({bits, index});
  if (it != pairs.end()) return it->second;
  EVP_PKEY *k = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (!k) throw std::runtime_error("EVP_RSA_gen failed");
  KeyPair kp{encodeKey(k, false), encodeKey(k, true)};
  EVP_PKEY_free(k);
  return pairs.emplace(std::make_pair(bits, index), kp).first->second;
}

inline std::string unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// What write puts into a memory BIO: a key or certificate as PEM or DER.
inline std::string bioBytes(const std::function<int(BIO *)> &write) {
  std::unique_ptr<BIO, int (*)(BIO *)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("writing to a memory BIO failed");
  char *p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

// The message text of the BException that f raises.
inline std::string messageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const BException &e) {
    return e.Text();
  }
  return "<no exception>";
}

}  // namespace testing_support
