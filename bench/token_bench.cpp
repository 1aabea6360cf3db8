// Signing through the token entry point (ordinal 25) against the software
// token, next to a bare OpenSSL RSA-2048 SHA-1 signature. Every call runs a
// whole token session: the PIN check (PBKDF2 at the token's iteration count),
// opening the wrapped key and the signature.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace {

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

void BM_TokenSign(benchmark::State &state) {
  BenchToken token(state.range(0));
  if (!token.ok()) {
    state.SkipWithError("token not enrolled");
    return;
  }
  auto sign = reinterpret_cast<TokenSign_fn>(ExportByOrdinal(QLCRYPT_ORDINAL_TokenSign));
  auto release = reinterpret_cast<TokenFreeBuffer_fn>(ExportByOrdinal(QLCRYPT_ORDINAL_TokenFreeBuffer));
  const std::string data(1024, 'd');
  for (auto _ : state) {
    unsigned char *out = nullptr;
    int len = 0;
    char error[256];
    if (sign(kPin, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()), &out,
             &len, error) != 1) {
      state.SkipWithError(error);
      break;
    }
    release(out);
  }
}
// The default iteration count, and a low one to show the share of the PIN check.
BENCHMARK(BM_TokenSign)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OpensslSignReference(benchmark::State &state) {
  EVP_PKEY *key = EVP_RSA_gen(2048);
  const std::string data(1024, 'd');
  unsigned char sig[256];
  for (auto _ : state) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t len = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(sig);
  }
  EVP_PKEY_free(key);
}
BENCHMARK(BM_OpensslSignReference)->Unit(benchmark::kMillisecond);

}  // namespace
