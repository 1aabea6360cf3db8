// Signing through the token entry point (ordinal 25) against the software
// token, next to a bare OpenSSL RSA-2048 SHA-1 signature. Every call runs a
// whole token session: the PIN check (PBKDF2 at the token's iteration count),
// opening the wrapped key and the signature.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/token_bench_support.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace {

const char kPin[] = "407153";

// A token folder with one enrolled token whose PIN derivation runs `iterations` rounds.
class BenchToken {
 public:
  explicit BenchToken(long iterations) : dir_(bench_token::makeTempFolder()) {
    setenv("QLCRYPT_TOKEN_DIR", dir_.c_str(), 1);
    setenv("QLCRYPT_TOKEN_PIN_ITERATIONS", std::to_string(iterations).c_str(), 1);
    const bench_token::BenchCa ca = bench_token::makeBenchCa();
    tessel::Subject subject;
    subject.CN = "Bench";
    std::string error;
    ok_ = !dir_.empty() && tessel::provisionCreate("1", "", nullptr, &error) &&
          tessel::provisionEnrol("1", kPin, ca.keyDer, ca.certDer, subject, 1, &error);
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
  bench_token::signLoop(state, kPin);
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
