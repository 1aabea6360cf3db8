// PEM blocks and the key forms the library takes.
#include <algorithm>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/key.h"
#include "tools/cli.h"

namespace cli {

namespace {

const std::vector<std::string> &labelsOf(Pem kind) {
  static const std::vector<std::string> certificate{"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"},
      request{"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"}, privateKey{"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY", "SM2 PRIVATE KEY"},
      publicKey{"RSA PUBLIC KEY", "PUBLIC KEY"};
  switch (kind) {
    case Pem::Request: return request;
    case Pem::PrivateKey: return privateKey;
    case Pem::PublicKey: return publicKey;
    case Pem::Certificate: break;
  }
  return certificate;
}

const char *nameOf(Pem kind) {
  switch (kind) {
    case Pem::Request: return "certificate request";
    case Pem::PrivateKey: return "private key";
    case Pem::PublicKey: return "public key";
    case Pem::Certificate: break;
  }
  return "certificate";
}

// The DER of each PEM block of text whose label is one of labels, in order.
std::string pemBlocks(const std::string &text, const std::vector<std::string> &labels, bool firstOnly) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t begin = text.find("-----BEGIN ", at);
    if (begin == std::string::npos) break;
    size_t labelEnd = text.find("-----", begin + 11);
    size_t body = text.find('\n', begin);
    if (labelEnd == std::string::npos || body == std::string::npos || labelEnd > body)
      throw Failure("damaged PEM block");
    std::string label = text.substr(begin + 11, labelEnd - begin - 11);
    std::string endLine = "-----END " + label + "-----";
    size_t end = text.find(endLine, body);
    if (end == std::string::npos) throw Failure("damaged PEM block: no \"" + endLine + "\"");
    at = end + endLine.size();
    bool wanted = false;
    for (const std::string &l : labels) wanted = wanted || l == label;
    if (!wanted) continue;
    std::string base64 = text.substr(body + 1, end - body - 1);
    if (base64.find(':') != std::string::npos)
      throw Failure("the PEM block " + label + " is encrypted: decrypt it first");
    std::string der = Base64::Decode(base64);
    if (der.empty()) throw Failure("damaged PEM block " + label);
    out += der;
    if (firstOnly) break;
  }
  return out;
}

bool isPem(const std::string &bytes) { return bytes.find("-----BEGIN ") != std::string::npos; }

}  // namespace

std::string derOf(const std::string &fileBytes, Pem kind) {
  if (!isPem(fileBytes)) return fileBytes;
  auto holds = [&](const std::string &label) { return fileBytes.find("-----BEGIN " + label + "-----") != std::string::npos; };
  if (kind == Pem::PrivateKey && holds("ENCRYPTED PRIVATE KEY") &&
      std::none_of(labelsOf(kind).begin(), labelsOf(kind).end(), holds))
    throw Failure("the private key is encrypted: decrypt it first");
  std::string der = pemBlocks(fileBytes, labelsOf(kind), true);
  if (der.empty()) throw Failure(std::string("no ") + nameOf(kind) + " block (-----BEGIN " + labelsOf(kind)[0] + "-----) in the PEM text");
  return der;
}

std::string dersOf(const std::string &fileBytes) {
  if (!isPem(fileBytes)) return fileBytes;
  std::string ders = pemBlocks(fileBytes, labelsOf(Pem::Certificate), false);
  if (ders.empty()) throw Failure("no certificate block (-----BEGIN CERTIFICATE-----) in the PEM text");
  return ders;
}

std::string readDer(const std::string &path, Pem kind) {
  std::string der;
  try {
    der = derOf(readInput(path), kind);
  } catch (const Failure &e) {
    std::string text = e.what();
    if (text.rfind("cannot ", 0) == 0) throw;
    throw Failure(text + " (" + path + ")");
  }
  if (kind == Pem::Certificate && der.size() > static_cast<size_t>(BCertificate::MAX_DER))
    throw Failure("the certificate of " + path + " has " + std::to_string(der.size()) +
                  " bytes; the library takes certificates of at most " + std::to_string(BCertificate::MAX_DER));
  return der;
}

std::string pemOf(const std::string &der, const std::string &label) {
  std::string base64 = Base64::Encode(der), out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) out += base64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

namespace {

using PKeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)>;

// The key of a private key DER (any form OpenSSL reads) or of a
// SubjectPublicKeyInfo; null when it is neither.
PKeyPtr parseKey(const std::string &der, bool isPrivate) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  long n = static_cast<long>(der.size());
  return PKeyPtr(isPrivate ? d2i_AutoPrivateKey(nullptr, &p, n) : d2i_PUBKEY(nullptr, &p, n), &EVP_PKEY_free);
}

// The bytes an i2d function wrote (len, or 0 or less when it failed), with
// its buffer wiped and freed.
std::string takeDer(unsigned char *out, int len) {
  if (len <= 0) return std::string();
  std::string der(reinterpret_cast<char *>(out), static_cast<size_t>(len));
  OPENSSL_clear_free(out, static_cast<size_t>(len));
  return der;
}

}  // namespace

std::string pkcs1Key(const std::string &der, bool isPrivate) {
  PKeyPtr key = parseKey(der, isPrivate);
  if (!key) {
    // PKCS#1 itself.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
    if (isPrivate || !key) return std::string();
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::string();
  unsigned char *out = nullptr;
  int len = isPrivate ? i2d_PrivateKey(key.get(), &out) : i2d_PublicKey(key.get(), &out);
  return takeDer(out, len);
}

std::string sm2Key(const std::string &der, bool isPrivate) {
  PKeyPtr key = parseKey(der, isPrivate);
  if (!key) {
    // The bare point, as the library and certificates give it.
    bool point = !isPrivate && der.size() == static_cast<size_t>(BSM2_POINT_SIZE) && der[0] == '\x04';
    return point ? der : std::string();
  }
  // OpenSSL names an SM2 key "SM2" or an EC key on the SM2 curve.
  char group[32] = "";
  size_t groupLen = 0;
  if ((!EVP_PKEY_is_a(key.get(), "SM2") && !EVP_PKEY_is_a(key.get(), "EC")) ||
      EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLen) != 1 ||
      std::string(group) != "SM2")
    return std::string();
  if (!isPrivate) {
    // The uncompressed point, whatever form the file held.
    unsigned char point[BSM2_POINT_SIZE];
    size_t len = 0;
    if (EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1 ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len) != 1 ||
        len != sizeof point)
      return std::string();
    return std::string(reinterpret_cast<char *>(point), len);
  }
  // SEC1 with the named curve (a PKCS#8 key holds it without).
  unsigned char *out = nullptr;
  int len = i2d_PrivateKey(key.get(), &out);
  return takeDer(out, len);
}

const char kPrivateKeyForms[] =
    "a private key is read as RSA (PKCS#1 or PKCS#8) or SM2 (PKCS#8, or SEC1 as \"EC PRIVATE KEY\" or \"SM2 PRIVATE "
    "KEY\"), in DER or PEM, not encrypted";

}  // namespace cli
