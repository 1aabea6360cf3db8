// Signing through the token entry point (ordinal 25) against the software
// token, next to a bare OpenSSL RSA-2048 SHA-1 signature. Every call runs a
// whole token session: the PIN check (PBKDF2 at the token's iteration count),
// opening the wrapped key and the signature.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "bench/bench_token.h"
#include "qlcrypt/exports/qlcrypt_flat.h"

namespace {

using bench_token::BenchToken;
using bench_token::kPin;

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
