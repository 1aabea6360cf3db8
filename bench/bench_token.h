// A software token for the benchmarks: a token folder with one enrolled
// token (RSA keys), made through the provisioning API, removed at the end.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace bench_token {

const char kPin[] = "407153";

// A token folder with one enrolled token whose PIN derivation runs `iterations` rounds.
class BenchToken {
 public:
  explicit BenchToken(long iterations) {
    std::string base = (std::filesystem::temp_directory_path() / "qlcrypt-bench-XXXXXX").string();
    dir_ = mkdtemp(&base[0]) ? base : std::string();
    setenv("QLCRYPT_TOKEN_DIR", dir_.c_str(), 1);
    setenv("QLCRYPT_TOKEN_PIN_ITERATIONS", std::to_string(iterations).c_str(), 1);
    EVP_PKEY *ca = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Bench CA"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, ca);
    X509_sign(cert, ca, EVP_sha256());
    std::string certDer = crypto::derOf(cert, i2d_X509);
    tessel::Subject subject;
    subject.CN = "Bench";
    std::string error;
    ok_ = tessel::provisionCreate("1", "", nullptr, &error) &&
          tessel::provisionEnrol("1", kPin, crypto::derOf(ca, i2d_PrivateKey), certDer, subject, 1, &error);
    X509_free(cert);
    EVP_PKEY_free(ca);
  }
  ~BenchToken() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("QLCRYPT_TOKEN_DIR");
    unsetenv("QLCRYPT_TOKEN_PIN_ITERATIONS");
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace bench_token
