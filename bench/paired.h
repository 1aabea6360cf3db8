// Times a library call beside the same work done with OpenSSL directly.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

// Times the library call and the direct OpenSSL call in the same iteration,
// alternating which goes first, so that both see the same machine load.
// Counters: library_ns, openssl_ns per call and ratio = openssl / library
// (at least 1 when the wrapper costs nothing).
template <typename Library, typename Direct>
inline void paired(benchmark::State &state, Library library, Direct direct, int64_t bytes = 0) {
  using Clock = std::chrono::steady_clock;
  Clock::duration inLibrary{}, inOpenSSL{};
  bool libraryFirst = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    libraryFirst ? library() : direct();
    const auto t1 = Clock::now();
    libraryFirst ? direct() : library();
    const auto t2 = Clock::now();
    inLibrary += libraryFirst ? t1 - t0 : t2 - t1;
    inOpenSSL += libraryFirst ? t2 - t1 : t1 - t0;
    libraryFirst = !libraryFirst;
  }
  const double n = static_cast<double>(state.iterations());
  const double lib = std::chrono::duration<double, std::nano>(inLibrary).count();
  const double ossl = std::chrono::duration<double, std::nano>(inOpenSSL).count();
  state.counters["library_ns"] = lib / n;
  state.counters["openssl_ns"] = ossl / n;
  state.counters["ratio"] = lib > 0 ? ossl / lib : 0;
  if (bytes) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes * 2);
}
