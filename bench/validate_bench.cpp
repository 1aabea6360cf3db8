// Field validators and amount conversions over a million fields each, as the
// data-file checker meets them in a large import. Reports fields per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "qlcrypt/text/amount.h"
#include "qlcrypt/validate/validators.h"

namespace {

constexpr size_t kFields = 1000000;

struct Fields {
  std::vector<std::string> dates, times, amounts, accounts, names, emails, cities, hosts, formatted;
};

const Fields &fields() {
  static const Fields f = [] {
    Fields r;
    std::mt19937 rng(7);
    auto pick = [&rng](unsigned m) { return static_cast<unsigned>(rng() % m); };
    char buf[64];
    const char *cities[] = {"\xc9\xee\xdb\xda\xca\xd0", "\xb3\xa4\xc9\xb3\xcf\xd8",
                            "\xb0\xa2\xc0\xef\xb5\xd8\xc7\xf8", "\xd0\xc2\xd6\xf1\xa6\x61\xb0\xcf"};
    for (size_t i = 0; i < kFields; ++i) {
      std::snprintf(buf, sizeof buf, "%04u%02u%02u", 1900 + pick(200), 1 + pick(12), 1 + pick(31));
      r.dates.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%02u%02u%02u", pick(24), pick(60), pick(60));
      r.times.emplace_back(buf);
      long long cents = static_cast<long long>(pick(100000000)) * pick(1000);
      std::snprintf(buf, sizeof buf, "%s%lld.%02lld", pick(4) ? "" : "-", cents / 100, cents % 100);
      r.amounts.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%u%010u", 6 + pick(3), static_cast<unsigned>(rng()));
      r.accounts.emplace_back(buf);
      r.names.emplace_back(pick(2) ? "\xd5\xc5\xc8\xfd Trading Co." : "Li Si & Sons");
      r.emails.emplace_back("user" + std::to_string(i) + "@example.com");
      r.cities.emplace_back(cities[i % 4]);
    }
    for (const std::string &a : r.amounts) {
      r.hosts.push_back(CurrencyToAs400(a));
      r.formatted.push_back(CurrencyToStrF(a));
    }
    return r;
  }();
  return f;
}

template <typename Fn>
void overFields(benchmark::State &state, const std::vector<std::string> &in, Fn fn) {
  for (auto _ : state) {
    size_t n = 0;
    for (const std::string &s : in) n += fn(s);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

template <typename Fn>
void convertFields(benchmark::State &state, const std::vector<std::string> &in, Fn fn) {
  for (auto _ : state) {
    size_t n = 0;
    for (const std::string &s : in) n += fn(s).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_IsDate(benchmark::State &s) { overFields(s, fields().dates, IsDate); }
void BM_IsTime(benchmark::State &s) { overFields(s, fields().times, IsTime); }
void BM_IsCurrency(benchmark::State &s) { overFields(s, fields().amounts, IsCurrency); }
void BM_IsAccount(benchmark::State &s) { overFields(s, fields().accounts, IsAccount); }
void BM_IsName(benchmark::State &s) { overFields(s, fields().names, IsName); }
void BM_IsEmail(benchmark::State &s) { overFields(s, fields().emails, IsEmail); }
void BM_IsCity(benchmark::State &s) { overFields(s, fields().cities, IsCity); }
void BM_IsSimplePasswd(benchmark::State &s) { overFields(s, fields().times, IsSimplePasswd); }

void BM_CurrencyToAs400(benchmark::State &s) {
  convertFields(s, fields().amounts, CurrencyToAs400);
}
void BM_As400ToCurrency(benchmark::State &s) { convertFields(s, fields().hosts, As400ToCurrency); }
void BM_CurrencyToStrF(benchmark::State &s) { convertFields(s, fields().amounts, CurrencyToStrF); }
void BM_StrFToCurrency(benchmark::State &s) {
  convertFields(s, fields().formatted, StrFToCurrency);
}
void BM_StrToCurrency(benchmark::State &s) { convertFields(s, fields().formatted, StrToCurrency); }
void BM_CurrencyToDouble(benchmark::State &s) {
  overFields(s, fields().amounts, [](const std::string &a) { return CurrencyToDouble(a) > 0; });
}

}  // namespace

BENCHMARK(BM_IsDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsCurrency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsAccount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsEmail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsCity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsSimplePasswd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrencyToAs400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_As400ToCurrency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrencyToStrF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrFToCurrency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrToCurrency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrencyToDouble)->Unit(benchmark::kMillisecond);
