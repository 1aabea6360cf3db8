// Base64 next to OpenSSL's block codec on the same 16 MiB of random bytes.
// Encoding reports MB/s of input, decoding MB/s of output. The string forms
// run on the vector kernels of the processor (portable:0; AVX2 on x86-64,
// NEON on 64-bit ARM) and on the portable code alone (portable:1).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/internal/base64_simd.h"

namespace {

// Each benchmark here times one direction of Base64 over a single shared text. raw() and encoded()
// build that text on first use and hand it out by reference, so no benchmark may change it. The
// string benchmarks choose a code path with usePortable before their loop and put it back
// afterwards, while the buffer benchmarks at the end reuse one preallocated output and set no path
// themselves. All rates count the 16,777,216 plain bytes, whichever way the data goes.
constexpr size_t kSize = 16 << 20;

const std::string &raw() {
  static const std::string data = [] {
    // A fixed seed gives the same bytes in every run, so figures from different runs describe the
    // same input.
    std::mt19937_64 rng(42);
    std::string s(kSize, '\0');
    for (auto &c : s) c = static_cast<char>(rng());
    return s;
  }();
  return data;
}

const std::string &encoded() {
  static const std::string text = Base64::Encode(raw());
  return text;
}

void BM_Base64_Encode(benchmark::State &state) {
  base64_simd::usePortable(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(Base64::Encode(raw()));
  // Later benchmarks such as BM_Base64_EncodingBuffer never choose a path, so the portable setting
  // must not be left on for them.
  base64_simd::usePortable(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel(state.range(0) ? "portable" : base64_simd::kernels());
}

void BM_OpenSSL_EncodeBlock(benchmark::State &state) {
  // EVP_EncodeBlock writes 4 characters for each 3 bytes begun, here 22,369,624, and then a
  // terminating NUL, which needs the extra byte.
  std::vector<unsigned char> out(encoded().size() + 1);
  for (auto _ : state) {
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(raw().data()),
                            static_cast<int>(kSize));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Base64_Decode(benchmark::State &state) {
  base64_simd::usePortable(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(Base64::Decode(encoded()));
  base64_simd::usePortable(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel(state.range(0) ? "portable" : base64_simd::kernels());
}

void BM_OpenSSL_DecodeBlock(benchmark::State &state) {
  std::vector<unsigned char> out(encoded().size());
  for (auto _ : state) {
    // EVP_DecodeBlock counts padding as zero bytes: 16,777,216 leaves 1 over when divided by 3, so
    // the text ends in two pad characters and n is 16,777,218. The rate below still uses kSize.
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(encoded().data()),
                            static_cast<int>(encoded().size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_Base64_Encode)->ArgName("portable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_EncodeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64_Decode)->ArgName("portable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_DecodeBlock)->Unit(benchmark::kMillisecond);

namespace {
void BM_Base64_EncodingBuffer(benchmark::State &state) {
  std::vector<char> out(encoded().size() + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(Base64::base64_Encoding(
        reinterpret_cast<unsigned char *>(const_cast<char *>(raw().data())), static_cast<int>(kSize), out.data(),
        static_cast<int>(out.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
void BM_Base64_DecodingBuffer(benchmark::State &state) {
  // Decoded data takes about three quarters of the text's length, so a buffer as long as the text
  // has room to spare.
  std::vector<unsigned char> out(encoded().size());
  for (auto _ : state)
    benchmark::DoNotOptimize(Base64::base64_Decoding(const_cast<char *>(encoded().data()),
                                                     static_cast<int>(encoded().size()), out.data(),
                                                     static_cast<int>(out.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
}  // namespace
BENCHMARK(BM_Base64_EncodingBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64_DecodingBuffer)->Unit(benchmark::kMillisecond);
