// What the token benchmarks share: a temporary folder, a throwaway RSA CA,
// and the loop that signs through the token entry point (ordinal 25) with
// whatever token library TOKEN_LIBRARY names.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/exports/qlcrypt_flat.h"

namespace bench_token {

// A fresh folder under the temporary folder; empty on failure.
inline std::string makeTempFolder() {
  std::string base = (std::filesystem::temp_directory_path() / "qlcrypt-bench-XXXXXX").string();
  return mkdtemp(&base[0]) ? base : std::string();
}

// A self-signed RSA-2048 CA: its private key and certificate, DER.
struct BenchCa {
  std::string keyDer, certDer;
};
inline BenchCa makeBenchCa() {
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
  BenchCa out{crypto::derOf(ca, i2d_PrivateKey), crypto::derOf(cert, i2d_X509)};
  X509_free(cert);
  EVP_PKEY_free(ca);
  return out;
}

// Signs 1 KiB per iteration through the entry point, a whole token session each time.
inline void signLoop(benchmark::State &state, const char *pin) {
  auto sign = reinterpret_cast<TokenSign_fn>(ExportByOrdinal(QLCRYPT_ORDINAL_TokenSign));
  auto release = reinterpret_cast<TokenFreeBuffer_fn>(ExportByOrdinal(QLCRYPT_ORDINAL_TokenFreeBuffer));
  const std::string data(1024, 'd');
  for (auto _ : state) {
    unsigned char *out = nullptr;
    int len = 0;
    char error[256];
    if (sign(pin, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()), &out, &len,
             error) != 1) {
      state.SkipWithError(error);
      break;
    }
    release(out);
  }
}

}  // namespace bench_token
