// RC5-32/16-CBC over 16 MiB: the library's symmetric functions next to
// Crypto++'s RC5 in CBC mode, same key, IV and data. Reports bytes/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/platform/settings.h"

#if defined(QLCRYPT_HAVE_CRYPTOPP)
#include <cryptopp/modes.h>
#include <cryptopp/rc5.h>
#endif

namespace {

constexpr size_t kSize = 16 << 20;
const std::string kKey = "0123456789abcdef";

const std::vector<unsigned char> &plain() {
  static const std::vector<unsigned char> data = [] {
    std::mt19937_64 rng(7);
    std::vector<unsigned char> v(kSize);
    for (auto &c : v) c = static_cast<unsigned char>(rng());
    return v;
  }();
  return data;
}

void BM_Rc5CbcEncrypt_Library(benchmark::State &state) {
  BSymKey key(BSYM_ALG_RC5, kKey);
  std::vector<unsigned char> out(kSize + 8);
  for (auto _ : state) {
    int n = SEEncrypt(&key, plain().data(), out.data(), static_cast<int>(kSize), BSYM_MODE_CBC);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Rc5CbcEncrypt_Library)->Unit(benchmark::kMillisecond);

void BM_Rc5CbcDecrypt_Library(benchmark::State &state) {
  BSymKey key(BSYM_ALG_RC5, kKey);
  std::vector<unsigned char> cipher(kSize + 8), out(kSize + 8);
  const int n = SEEncrypt(&key, plain().data(), cipher.data(), static_cast<int>(kSize), BSYM_MODE_CBC);
  for (auto _ : state) {
    int m = SEDecrypt(&key, cipher.data(), out.data(), n, BSYM_MODE_CBC);
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), plain().data(), kSize) != 0) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Rc5CbcDecrypt_Library)->Unit(benchmark::kMillisecond);

#if defined(QLCRYPT_HAVE_CRYPTOPP)
std::string iv() { return platform::setting("SYM_IV"); }

const CryptoPP::byte *bytes(const std::string &s) { return reinterpret_cast<const CryptoPP::byte *>(s.data()); }

void BM_Rc5CbcEncrypt_CryptoPP(benchmark::State &state) {
  CryptoPP::CBC_Mode<CryptoPP::RC5>::Encryption enc;
  const std::string v = iv();
  enc.SetKeyWithIV(bytes(kKey), kKey.size(), bytes(v), 8);
  std::vector<unsigned char> out(kSize);
  // Same cipher text as the library (whose last block is the padding).
  enc.ProcessData(out.data(), plain().data(), kSize);
  {
    BSymKey key(BSYM_ALG_RC5, kKey);
    std::vector<unsigned char> ours(kSize + 8);
    SEEncrypt(&key, plain().data(), ours.data(), static_cast<int>(kSize), BSYM_MODE_CBC);
    if (std::memcmp(ours.data(), out.data(), kSize) != 0) state.SkipWithError("cipher texts differ");
  }
  for (auto _ : state) {
    enc.Resynchronize(bytes(v), 8);
    enc.ProcessData(out.data(), plain().data(), kSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Rc5CbcEncrypt_CryptoPP)->Unit(benchmark::kMillisecond);

void BM_Rc5CbcDecrypt_CryptoPP(benchmark::State &state) {
  CryptoPP::CBC_Mode<CryptoPP::RC5>::Encryption enc;
  CryptoPP::CBC_Mode<CryptoPP::RC5>::Decryption dec;
  const std::string v = iv();
  enc.SetKeyWithIV(bytes(kKey), kKey.size(), bytes(v), 8);
  dec.SetKeyWithIV(bytes(kKey), kKey.size(), bytes(v), 8);
  std::vector<unsigned char> cipher(kSize), out(kSize);
  enc.ProcessData(cipher.data(), plain().data(), kSize);
  for (auto _ : state) {
    dec.Resynchronize(bytes(v), 8);
    dec.ProcessData(out.data(), cipher.data(), kSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Rc5CbcDecrypt_CryptoPP)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
