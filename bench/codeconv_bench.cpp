// GBK to Big5 on 16 MiB of GBK text: TCodeConverter in Traditional Chinese
// (table lookup per character) beside iconv GBK -> BIG5//IGNORE on the same
// text (no simplified-to-traditional step: the floor of the work) and beside
// iconv plus the distribution's converter doing the whole job (GBK -> UTF-8,
// simplified -> traditional, UTF-8 -> BIG5). All report MB/s of GBK input.
// Also: building a converter (its tables read once) beside just reading the
// two table files.
//
// The text is made of real words: the phrases of the converter's
// simplified-to-traditional data, joined into sentences with full-width
// punctuation, account numbers and amounts, lines of about 60 characters.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qlcrypt/codeconv/code_converter.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/textconv.h"
#include "testdata/sample_fixture.h"

#ifdef QLCRYPT_HAVE_OPENCC
#include <opencc.h>
#endif

namespace {

constexpr size_t kTextSize = 16u << 20;

std::vector<std::string> phrasesUtf8() {
  std::vector<std::string> out;
  std::ifstream in(QLCRYPT_BENCH_PHRASES, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) out.push_back(line.substr(0, tab));
  }
  return out;
}

const std::string &gbkText() {
  static const std::string text = [] {
    std::vector<std::string> phrases = phrasesUtf8();
    if (phrases.empty()) phrases.push_back("银行账户");
    std::mt19937 rng(13);
    std::string utf8;
    utf8.reserve(kTextSize * 3 / 2 + 4096);
    const char *marks[] = {"，", "，", "，", "。", "；", "：", "！", "？"};
    size_t line = 0;
    while (utf8.size() < kTextSize * 3 / 2) {
      utf8 += phrases[rng() % phrases.size()];
      line += 3;
      unsigned r = rng() % 16;
      if (r < 4) {
        utf8 += marks[rng() % 8];
      } else if (r == 4) {
        utf8 += " 6222" + std::to_string(10000000 + rng() % 89999999) + " ";
      } else if (r == 5) {
        utf8 += std::to_string(rng() % 100000) + ".00元";
      }
      if (line > 60) {
        utf8 += "\r\n";
        line = 0;
      }
    }
    std::string gbk;
    platform::convertCodePage(65001, 936, utf8, gbk);
    gbk.resize(kTextSize);
    return gbk;
  }();
  return text;
}

testing_support::SampleInstallation &sample() {
  static testing_support::SampleInstallation s("Traditional Chinese");
  return s;
}

void BM_TranslateGbkToBig5(benchmark::State &state) {
  const std::string &text = gbkText();
  TCodeConverter cv(sample().module, sample().application);
  for (auto _ : state) benchmark::DoNotOptimize(cv.Translate(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TranslateGbkToBig5)->Unit(benchmark::kMillisecond);

// iconv of the whole text; a byte that cannot be converted is skipped
// (skipUtf8: the whole UTF-8 character).
std::string iconvAll(iconv_t cd, const std::string &in, bool skipUtf8 = false) {
  std::string out(in.size() * 2 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t srcLeft = in.size();
  char *dst = &out[0];
  size_t dstLeft = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;
    do {
      ++src;
      --srcLeft;
    } while (skipUtf8 && srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
  }
  out.resize(out.size() - dstLeft);
  return out;
}

void BM_IconvGbkToBig5Ignore(benchmark::State &state) {
  const std::string &text = gbkText();
  iconv_t cd = iconv_open("BIG5//IGNORE", "GBK");
  for (auto _ : state) benchmark::DoNotOptimize(iconvAll(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvGbkToBig5Ignore)->Unit(benchmark::kMillisecond);

#ifdef QLCRYPT_HAVE_OPENCC
void BM_IconvAndConverterFullJob(benchmark::State &state) {
  const std::string &text = gbkText();
  iconv_t toUtf8 = iconv_open("UTF-8", "GBK");
  iconv_t toBig5 = iconv_open("BIG5", "UTF-8");
  opencc_t cc = opencc_open(OPENCC_DEFAULT_CONFIG_SIMP_TO_TRAD);
  for (auto _ : state) {
    std::string utf8 = iconvAll(toUtf8, text);
    char *trad = opencc_convert_utf8(cc, utf8.data(), utf8.size());
    benchmark::DoNotOptimize(iconvAll(toBig5, trad, true));
    opencc_convert_utf8_free(trad);
  }
  opencc_close(cc);
  iconv_close(toBig5);
  iconv_close(toUtf8);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvAndConverterFullJob)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// Building a converter reads its registry key and its files once: compare
// with reading the same by hand.
void BM_ConverterWithTables(benchmark::State &state) {
  for (auto _ : state) {
    TCodeConverter cv(sample().module, sample().application);
    benchmark::DoNotOptimize(cv.GetMode());
  }
}
BENCHMARK(BM_ConverterWithTables);

void BM_ReadKeyAndTableFiles(benchmark::State &state) {
  const std::string data = sample().installPath() + "SysData/";
  const std::string key = sample().applicationKey();
  for (auto _ : state) {
    StringMap values;
    std::string a, b;
    ReadReg(HKEY_LOCAL_MACHINE, key, values);
    platform::readWholeFile(data + "GBToBig5.dat", a);
    platform::readWholeFile(data + "Big5ToGB.dat", b);
    benchmark::DoNotOptimize(a.size() + b.size() + values.size());
  }
}
BENCHMARK(BM_ReadKeyAndTableFiles);

void BM_ConverterWithDictionary(benchmark::State &state) {
  TCodeConverter cv(sample().module, sample().application);
  for (auto _ : state) benchmark::DoNotOptimize(cv.SetLanguage("English"));
}
BENCHMARK(BM_ConverterWithDictionary);

void BM_DecryptDictionary(benchmark::State &state) {
  auto decrypt = reinterpret_cast<ConfDecryptFile_fn>(
      platform::procByOrdinal(sample().module, CONFCRYPT_ORDINAL_ConfDecryptFile));
  auto release = reinterpret_cast<ConfFreeBuffer_fn>(
      platform::procByOrdinal(sample().module, CONFCRYPT_ORDINAL_ConfFreeBuffer));
  const std::string path = sample().installPath() + "SysProp/DictEng.dat";
  for (auto _ : state) {
    unsigned char *data = nullptr;
    uint32_t length = 0;
    decrypt(path.c_str(), &data, &length);
    release(data);
  }
}
BENCHMARK(BM_DecryptDictionary);

}  // namespace
