// Large data through the token's entry points, against the software token:
// signing (ordinal 25), an envelope for the token's own encryption
// certificate (44) and opening it (16), at 1, 10 and 100 MB of random data.
// Beside the time of a call, its memory: one call is made in a child process
// that holds the input and nothing else large, and its largest resident set
// (wait4) is peak_MB, as a multiple of the input peak_x (the whole process,
// as /usr/bin/time shows it for the tool); start_MB is what the child had at
// its start. The PIN derivation runs few rounds, so that the data is timed.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_token.h"
#include "qlcrypt/exports/qlcrypt_flat.h"

namespace {

using bench_token::BenchToken;
using bench_token::kPin;

constexpr long kMB = 1000000;

template <typename Fn>
Fn flat(unsigned ordinal) {
  return reinterpret_cast<Fn>(ExportByOrdinal(ordinal));
}

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char *>(&s[0]), static_cast<int>(n));
  return s;
}

const unsigned char *u8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The resident set of this process now, in bytes.
double residentNow() {
  long pages = 0, resident = 0;
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Runs call (true: it succeeded) once in a child process and sets the
// memory counters from the child's largest resident set; false when the
// child failed.
template <typename Call>
bool childPeak(benchmark::State &state, size_t input, Call call) {
  const double start = residentNow();
  const pid_t pid = fork();
  if (pid == 0) _exit(call() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes
  state.counters["peak_MB"] = peak / kMB;
  state.counters["peak_x"] = peak / static_cast<double>(input);
  state.counters["start_MB"] = start / kMB;
  return true;
}

bool sign(const std::string &data) {
  unsigned char *out = nullptr;
  int len = 0;
  char error[QLCRYPT_ERROR_BUFFER_SIZE];
  bool ok = flat<TokenSign_fn>(QLCRYPT_ORDINAL_TokenSign)(kPin, u8(data), static_cast<int>(data.size()), &out, &len,
                                                          error) == 1;
  flat<TokenFreeBuffer_fn>(QLCRYPT_ORDINAL_TokenFreeBuffer)(out);
  return ok;
}

// The envelope of data for the token's own certificate; empty when none is made.
std::string envelope(const std::string &data) {
  unsigned char *out = nullptr;
  int len = -1;
  flat<TokenEnvelopeEncrypt_fn>(QLCRYPT_ORDINAL_TokenEnvelopeEncrypt)(u8(data), static_cast<int>(data.size()), nullptr,
                                                                      0, &out, &len);
  std::string env = out && len > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len)) : "";
  flat<TokenFreeBuffer_fn>(QLCRYPT_ORDINAL_TokenFreeBuffer)(out);
  return env;
}

// Opens the envelope; false when nothing comes out.
bool open(const std::string &env) {
  unsigned char *out = nullptr;
  int len = -1;
  flat<TokenEnvelopeDecrypt_fn>(QLCRYPT_ORDINAL_TokenEnvelopeDecrypt)(kPin, u8(env), static_cast<int>(env.size()), &out,
                                                                      &len);
  flat<TokenFreeBuffer_fn>(QLCRYPT_ORDINAL_TokenFreeBuffer)(out);
  return len > 0;
}

// Signs or envelopes data of the size: the child makes its own input, so
// that it starts small.
template <typename Op>
void largeInput(benchmark::State &state, Op op) {
  BenchToken token(1000);
  if (!token.ok()) return state.SkipWithError("token not enrolled");
  const size_t n = static_cast<size_t>(state.range(0) * kMB);
  if (!childPeak(state, n, [&] { return op(randomBytes(n)); })) return state.SkipWithError("the call failed");
  const std::string data = randomBytes(n);
  for (auto _ : state)
    if (!op(data)) return state.SkipWithError("the call failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_TokenSignLarge(benchmark::State &state) { largeInput(state, sign); }
void BM_TokenEnvelopeLarge(benchmark::State &state) {
  largeInput(state, [](const std::string &data) { return !envelope(data).empty(); });
}

// Opens an envelope of data of the size, which the child inherits as its input.
void BM_TokenOpenLarge(benchmark::State &state) {
  BenchToken token(1000);
  if (!token.ok()) return state.SkipWithError("token not enrolled");
  const std::string env = envelope(randomBytes(static_cast<size_t>(state.range(0) * kMB)));
  if (env.empty() || !childPeak(state, env.size(), [&] { return open(env); }))
    return state.SkipWithError("the call failed");
  for (auto _ : state)
    if (!open(env)) return state.SkipWithError("the call failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(env.size()));
}

BENCHMARK(BM_TokenSignLarge)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenEnvelopeLarge)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenOpenLarge)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
