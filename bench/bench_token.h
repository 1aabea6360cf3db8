// A software token for the benchmarks: a token folder with one enrolled
// token (RSA keys), made through the provisioning API, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/token_bench_support.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace bench_token {

const char kPin[] = "407153";

// A token folder with one enrolled token whose PIN derivation runs `iterations` rounds.
class BenchToken {
 public:
  explicit BenchToken(long iterations) : dir_(makeTempFolder()) {
    setenv("QLCRYPT_TOKEN_DIR", dir_.c_str(), 1);
    setenv("QLCRYPT_TOKEN_PIN_ITERATIONS", std::to_string(iterations).c_str(), 1);
    const BenchCa ca = makeBenchCa();
    tessel::Subject subject;
    subject.CN = "Bench";
    std::string error;
    ok_ = !dir_.empty() && tessel::provisionCreate("1", "", nullptr, &error) &&
          tessel::provisionEnrol("1", kPin, ca.keyDer, ca.certDer, subject, 1, &error);
  }
  ~BenchToken() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("QLCRYPT_TOKEN_DIR");
    unsetenv("QLCRYPT_TOKEN_PIN_ITERATIONS");
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace bench_token
