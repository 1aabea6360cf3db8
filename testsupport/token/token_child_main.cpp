// Helper process of the token tests: drives the token through the loaded
// library from a second process.
//   token_child sign <pin> <count>   signs count times, checks each signature
//   token_child wrong <count>        count selections with a wrong PIN
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/token_fixture.h"

using namespace testing_support;

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  const auto &f = flat();
  if (mode == "sign" && argc == 4) {
    int count = std::atoi(argv[3]);
    unsigned char cert[4096];
    int certLen = -1;
    f.signCert(cert, &certLen);
    if (certLen <= 0) return 3;
    std::string certDer = bytesOf(cert, certLen);
    for (int i = 0; i < count; ++i) {
      std::string data = "child " + std::to_string(i);
      unsigned char *out = nullptr;
      int len = 0;
      char error[256] = "";
      if (f.sign(argv[2], u(data), static_cast<int>(data.size()), &out, &len, error) != 1) {
        std::fprintf(stderr, "sign failed: %s\n", error);
        return 4;
      }
      bool ok = verifies(certDer, EVP_sha1(), data, bytesOf(out, len));
      f.freeBuffer(out);
      if (!ok) return 5;
    }
    return 0;
  }
  if (mode == "wrong") {
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
      unsigned char *out = nullptr;
      int len = 0;
      char error[256] = "";
      if (f.sign("000000", u(std::string("x")), 1, &out, &len, error) != 0) return 6;
    }
    return 0;
  }
  return 2;
}
