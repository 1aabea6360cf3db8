// TLzw on 20 MiB of text and 4 MiB of random bytes, next to "compress -b 15"
// and "compress -d" (ncompress) run as whole processes on the same bytes.
// Compressing reports MB/s of plain input, expanding MB/s of plain output,
// so the figures of both sides compare directly. The process benchmarks are
// skipped when the compress program is not installed. On a shared machine
// the speed drifts from minute to minute: compare the figures of one run,
// with repetitions in random order (see docs/building.md).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qlcrypt/codec/lzw.h"

extern char **environ;

namespace {

constexpr size_t kTextSize = 20u << 20;
constexpr size_t kRandomSize = 4u << 20;

// Prose-like text: words of an 8000-word vocabulary built from syllables,
// drawn with Zipf's law (the word of rank r with odds 1/r), with numbers,
// punctuation and lines of about 72 characters. LZW packs it to about 0.4
// of its size, as it does ordinary prose.
std::string makeText(size_t n) {
  static const char *syl[] = {"a",   "ac",  "an",  "ba",  "be",   "ce",  "ch",  "con", "de",
                              "di",  "ee",  "el",  "en",  "er",   "es",  "fer", "in",  "is",
                              "it",  "la",  "le",  "lo",  "ma",   "me",  "na",  "ne",  "no",
                              "on",  "or",  "pa",  "po",  "ra",   "re",  "ri",  "ro",  "sa",
                              "se",  "si",  "so",  "st",  "ta",   "te",  "th",  "ti",  "to",
                              "tr",  "un",  "ur",  "us",  "ve",   "wa",  "we",  "ment", "tion"};
  const size_t nsyl = sizeof syl / sizeof *syl;
  std::mt19937 rng(2026);
  std::vector<std::string> vocab;
  for (int i = 0; i < 8000; ++i) {
    std::string w;
    const int k = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < k; ++j) w += syl[rng() % nsyl];
    vocab.push_back(w);
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string s;
  s.reserve(n + 64);
  size_t line = 0;
  while (s.size() < n) {
    // log-uniform rank: odds proportional to 1/rank
    const size_t rank = static_cast<size_t>(std::pow(static_cast<double>(vocab.size()), unit(rng)));
    std::string w = vocab[std::min(rank, vocab.size()) - 1];
    if (rng() % 50 == 0) w = std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
    if (rng() % 15 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
    line += w.size() + 1;
    if (rng() % 10 == 0) {
      s += rng() % 3 ? "," : ".";
      ++line;
    }
    if (line > 72) {
      s += "\r\n";
      line = 0;
    } else {
      s += " ";
    }
  }
  s.resize(n);
  return s;
}

std::string makeRandom(size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(rng());
  return s;
}

const std::string &text() {
  static const std::string t = makeText(kTextSize);
  return t;
}
const std::string &randomBytes() {
  static const std::string r = makeRandom(kRandomSize);
  return r;
}
const std::string &input(int which) { return which == 0 ? text() : randomBytes(); }

void BM_TLzw_Compress(benchmark::State &state) {
  const std::string &in = input(static_cast<int>(state.range(0)));
  size_t outSize = 0;
  for (auto _ : state) {
    TLzw lzw(1, in);
    std::string out = lzw.Compress();
    outSize = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(outSize) / static_cast<double>(in.size());
}

void BM_TLzw_Expand(benchmark::State &state) {
  const std::string &in = input(static_cast<int>(state.range(0)));
  const std::string stream = TLzw(1, in).Compress();
  for (auto _ : state) {
    TLzw lzw(2, stream);
    std::string out = lzw.Expand();
    if (out.size() != in.size()) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// --- ncompress as a whole process ---------------------------------------

// A temporary folder for the process's files, removed at exit.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string d = (std::filesystem::temp_directory_path() / "qlcrypt-lzwbench-XXXXXX").string();
    if (mkdtemp(&d[0])) path = d;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

std::string tempFolder() {
  static const TempFolder folder;
  return folder.path;
}

bool writeFile(const std::string &path, const std::string &data) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// Runs argv with stdin and stdout redirected; true when it exits with 0
// (compress exits with 2 when the output is larger than the input, which
// is still a complete run).
bool run(const std::vector<const char *> &argv, const std::string &in, const std::string &out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> args;
  for (const char *a : argv) args.push_back(const_cast<char *>(a));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return false;
  return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2;
}

bool haveCompress() {
  static const bool have = [] {
    const std::string dir = tempFolder();
    return !dir.empty() && writeFile(dir + "/probe", "x") &&
           run({"compress", "-c", "-b", "15", "-f"}, dir + "/probe", dir + "/probe.Z");
  }();
  return have;
}

void BM_ncompress_Compress(benchmark::State &state) {
  if (!haveCompress()) return state.SkipWithError("compress (ncompress) is not installed");
  const std::string &in = input(static_cast<int>(state.range(0)));
  const std::string plain = tempFolder() + "/plain" + std::to_string(state.range(0));
  if (!writeFile(plain, in)) return state.SkipWithError("cannot write the input");
  for (auto _ : state) {
    if (!run({"compress", "-c", "-f", "-b", "15"}, plain, plain + ".Z"))
      state.SkipWithError("compress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_ncompress_Expand(benchmark::State &state) {
  if (!haveCompress()) return state.SkipWithError("compress (ncompress) is not installed");
  const std::string &in = input(static_cast<int>(state.range(0)));
  const std::string plain = tempFolder() + "/plain" + std::to_string(state.range(0));
  if (!writeFile(plain, in) || !run({"compress", "-c", "-f", "-b", "15"}, plain, plain + ".Z"))
    return state.SkipWithError("cannot prepare the input");
  for (auto _ : state) {
    if (!run({"compress", "-d", "-c", "-f"}, plain + ".Z", plain + ".out"))
      state.SkipWithError("compress -d failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Argument 0: 20 MiB text, 1: 4 MiB random bytes.
BENCHMARK(BM_TLzw_Compress)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TLzw_Expand)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ncompress_Compress)
    ->ArgName("random")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ncompress_Expand)
    ->ArgName("random")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
