// SM2 signing through the token entry point (ordinal 25): the SKF token
// library over the software SKF module, beside the software token with SM2
// keys. Both run a whole session per call: the PIN check (PBKDF2, 4096
// rounds in both), SM3 of Z and the message, and the signature; over SKF the
// key's signature is the module's, behind the handles, name lists and blobs
// of the SKF calls, and the module's store is read from its file each call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/token_bench_support.h"
#include "qlcrypt/token/skf/provision.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "testsupport/skf/soft_provision.h"

namespace {

const char kPin[] = "407153";
const long kIterations = 4096;  // the software SKF module's own count

// An enrolled SM2 token of one library in a temporary folder, and the
// settings that select it; all undone at the end.
class Sm2Token {
 public:
  explicit Sm2Token(bool skf) : dir_(bench_token::makeTempFolder()) {
    setenv("QLCRYPT_TOKEN_KEY_ALG", "sm2", 1);
    setenv("QLCRYPT_TOKEN_DIR", dir_.c_str(), 1);
    setenv("QLCRYPT_TOKEN_PIN_ITERATIONS", std::to_string(kIterations).c_str(), 1);
    const bench_token::BenchCa ca = bench_token::makeBenchCa();
    tessel::Subject subject;
    subject.CN = "Bench";
    std::string error;
    if (dir_.empty()) return;
    if (!skf) {
      ok_ = tessel::provisionCreate("1", "", nullptr, &error) &&
            tessel::provisionEnrol("1", kPin, ca.keyDer, ca.certDer, subject, 1, &error);
      return;
    }
    setenv("QLCRYPT_TOKEN_LIBRARY", QLCRYPT_BENCH_SKFTOKEN_FILE, 1);
    setenv("QLCRYPT_SKF_MODULE", QLCRYPT_BENCH_SKFSOFT_FILE, 1);
    setenv("SKFSOFT_DIR", dir_.c_str(), 1);
    skfsoft::ModuleProvisioning module(QLCRYPT_BENCH_SKFSOFT_FILE);
    ok_ = module.createDevice(dir_, "reader0", "BENCH0001", kPin, 10) &&
          token::skf::provisionEnrol("BENCH0001", kPin, ca.keyDer, ca.certDer, subject, 1, &error);
  }
  ~Sm2Token() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    for (const char *name : {"QLCRYPT_TOKEN_KEY_ALG", "QLCRYPT_TOKEN_DIR", "QLCRYPT_TOKEN_PIN_ITERATIONS",
                             "QLCRYPT_TOKEN_LIBRARY", "QLCRYPT_SKF_MODULE", "SKFSOFT_DIR"})
      unsetenv(name);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// Argument 1: over SKF; 0: the software token.
void BM_Sm2TokenSign(benchmark::State &state) {
  Sm2Token token(state.range(0) == 1);
  if (!token.ok()) {
    state.SkipWithError("token not enrolled");
    return;
  }
  bench_token::signLoop(state, kPin);
}
BENCHMARK(BM_Sm2TokenSign)->ArgName("skf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
