// Configuration documents on 20 MiB texts: TIni loading and serialising next
// to inih parsing the same INI into a map of entry lists, TIniPlus loading,
// TProperties loading, and the STLUtil table split and join. All report
// MB/s of text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qlcrypt/config/ini.h"
#include "qlcrypt/config/ini_plus.h"
#include "qlcrypt/config/properties.h"
#include "qlcrypt/config/stl_util.h"

#ifdef QLCRYPT_HAVE_INIH
#include <ini.h>
#endif

namespace {

// Generates large texts of fixed content and times the configuration classes reading and writing
// them. Each text is built once, on first call, and shared by reference. Loading benchmarks create
// a new document in every pass, so each starts empty and its destruction is timed too. Writing
// benchmarks load one document before the loop and report the size of what they produced, not of
// what was loaded. setBytes turns either size into a rate.
constexpr size_t kTarget = 20u << 20;

// 20,000 sections of 50 keys, a comment line per section, CRLF.
const std::string &iniText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTarget + 4096);
    char line[128];
    for (int sec = 0; sec < 20000; ++sec) {
      std::snprintf(line, sizeof line, "; section %05d\r\n[section_%05d]\r\n", sec, sec);
      s += line;
      for (int k = 0; k < 50; ++k) {
        // Values count on across sections: section 1, key 2 gets 0000052. With 34 bytes of heading
        // and 50 lines of 24, a section takes 1,234 bytes and the whole text 24,680,000.
        std::snprintf(line, sizeof line, "key_%02d = value %07d\r\n", k, sec * 50 + k);
        s += line;
      }
    }
    return s;
  }();
  return text;
}

// Records of four fields under headers of 100 records each.
const std::string &iniPlusText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTarget + 4096);
    char line[160];
    // The size is tested before each record, so the text ends on a whole line and passes kTarget
    // by less than one record with its header. The reserve leaves 4096 bytes for that.
    for (int n = 0; s.size() < kTarget; ++n) {
      // Record 200 is preceded by [table_000002], which then holds records 200 to 299.
      if (n % 100 == 0) {
        std::snprintf(line, sizeof line, "[table_%06d]\r\n", n / 100);
        s += line;
      }
      // Record 123 gives acct=6222000000123, amt=123.23 and code=0123. The name is written as raw
      // bytes above 0x7F, so the loader also meets non-ASCII text.
      std::snprintf(line, sizeof line, "acct=62220%08d ;amt=%d.%02d ;code=%04d ;name=\xd5\xc5\xc8\xfd ;\r\n",
                    n, n % 100000, n % 100, n % 9999);
      s += line;
    }
    return s;
  }();
  return text;
}

// key=value lines in key order, as TProperties::Save writes them.
const std::string &propertiesText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTarget + 4096);
    char line[128];
    for (int n = 0; s.size() < kTarget; ++n) {
      // Padding to eight digits makes text order equal number order: entry 2 sorts before entry
      // 10, which unpadded numbers would not do.
      std::snprintf(line, sizeof line, "param.%08d=value of entry %d\r\n", n, n);
      s += line;
    }
    return s;
  }();
  return text;
}

// Data-file rows: eight fields separated by "|", CRLF-terminated.
const std::string &tableText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTarget + 4096);
    char line[200];
    for (int n = 0; s.size() < kTarget; ++n) {
      // Row 123 becomes 00000123, 6222000000123, CNY, 123.23 and so on, ending in 4, since 123 % 7
      // is 4.
      std::snprintf(line, sizeof line,
                    "%08d|62220%08d|CNY|%d.%02d|20261222|\xd6\xa7\xb8\xb6|ok|%d\r\n", n, n,
                    n % 100000, n % 100, n % 7);
      s += line;
    }
    return s;
  }();
  return text;
}

void setBytes(benchmark::State &state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_TIni_LoadFromStream(benchmark::State &state) {
  const std::string &text = iniText();
  for (auto _ : state) {
    TIni ini;
    ini.LoadFromStream(text);
    benchmark::DoNotOptimize(ini);
  }
  setBytes(state, text.size());
}

void BM_TIni_ToString(benchmark::State &state) {
  TIni ini;
  ini.LoadFromStream(iniText());
  size_t n = 0;
  for (auto _ : state) {
    std::string out = ini.ToString();
    // The length is kept for the rate after the loop; the document does not change between passes,
    // so the last value stands for all.
    n = out.size();
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, n);
}

#ifdef QLCRYPT_HAVE_INIH
using InihDoc = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

int inihEntry(void *user, const char *section, const char *name, const char *value) {
  (*static_cast<InihDoc *>(user))[section].emplace_back(name, value);
  // inih takes a nonzero return as success and zero as an error. The strings are copied into the
  // map because they are valid only during the callback, and appending keeps repeated keys in file
  // order.
  return 1;
}

void BM_Inih_ParseString(benchmark::State &state) {
  const std::string &text = iniText();
  for (auto _ : state) {
    InihDoc doc;
    // The parser reads up to a NUL and takes no length, hence c_str().
    ini_parse_string(text.c_str(), inihEntry, &doc);
    benchmark::DoNotOptimize(doc);
  }
  setBytes(state, text.size());
}
BENCHMARK(BM_Inih_ParseString)->Unit(benchmark::kMillisecond);
#endif

void BM_TIniPlus_LoadStream(benchmark::State &state) {
  const std::string &text = iniPlusText();
  // The benchmark argument is handed to LoadStream as its second parameter, so the same text is
  // timed with the flag off and on.
  const bool restore = state.range(0) != 0;
  for (auto _ : state) {
    TIniPlus d;
    d.LoadStream(text, restore);
    benchmark::DoNotOptimize(d);
  }
  setBytes(state, text.size());
}

void BM_TIniPlus_ToStream(benchmark::State &state) {
  TIniPlus d;
  d.LoadStream(iniPlusText(), false);
  size_t n = 0;
  for (auto _ : state) {
    std::string out = d.ToStream();
    n = out.size();
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, n);
}

void BM_TProperties_LoadFromStream(benchmark::State &state) {
  const std::string &text = propertiesText();
  for (auto _ : state) {
    TProperties p;
    benchmark::DoNotOptimize(p.LoadFromStream(text.data(), static_cast<int>(text.size())));
  }
  setBytes(state, text.size());
}

void BM_STLUtil_TableSplit(benchmark::State &state) {
  const std::string &text = tableText();
  for (auto _ : state) {
    StringTable t;
    STLUtil::ParseString(text, t, "|", "\r\n");
    benchmark::DoNotOptimize(t);
  }
  setBytes(state, text.size());
}

void BM_STLUtil_TableJoin(benchmark::State &state) {
  StringTable t;
  // The table is split before timing starts, with the same separators the join uses, so only the
  // joining is measured.
  STLUtil::ParseString(tableText(), t, "|", "\r\n");
  size_t n = 0;
  for (auto _ : state) {
    std::string out = STLUtil::ToString(t, "|", "\r\n");
    n = out.size();
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, n);
}

BENCHMARK(BM_TIni_LoadFromStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIni_ToString)->Unit(benchmark::kMillisecond);
// The two arguments become separate result rows, 0 for restore off and 1 for restore on.
BENCHMARK(BM_TIniPlus_LoadStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIniPlus_ToStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TProperties_LoadFromStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_STLUtil_TableSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_STLUtil_TableJoin)->Unit(benchmark::kMillisecond);

}  // namespace
