// Writes the seed corpora of the fuzzers of readers hidden inside their
// modules, with those modules' own writers:
//   qlcrypt_fuzz_internal_seeds <corpus folder>
// (the token record, the configuration cipher's files).
#include <fstream>
#include <iostream>
#include <string>

#include "fuzz/confcrypt_key.h"
#include "qlcrypt/token/softtoken/internal/record.h"

namespace {

std::string g_out;

bool seed(const std::string &fuzzer, int n, const std::string &bytes) {
  std::ofstream f(g_out + "/" + fuzzer + "/seed" + std::to_string(n), std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: qlcrypt_fuzz_internal_seeds <corpus folder>\n";
    return 2;
  }
  g_out = argv[1];
  tessel::TokenRecord fresh;
  fresh.number = "1234567890";
  fresh.type = "1";
  fresh.iterations = 1000;
  fresh.salt = std::string(tessel::kSaltBytes, '\x5a');
  fresh.verifier = std::string(tessel::kVerifierBytes, '\xa5');
  tessel::TokenRecord enrolled = fresh;
  enrolled.failures = 2;
  enrolled.signKey = std::string(60, '\x01');
  enrolled.signCert = std::string(400, '\x30');
  enrolled.encKey = std::string(60, '\x02');
  enrolled.encCert = std::string(300, '\x30');
  enrolled.pendingKey = "pending";
  tessel::TokenRecord sm2 = enrolled;
  sm2.keyAlg = tessel::KeyAlg::Sm2;
  bool ok = seed("token_record", 1, tessel::serializeRecord(fresh)) &&
            seed("token_record", 2, tessel::serializeRecord(enrolled)) &&
            seed("token_record", 3, tessel::serializeRecord(sm2));

  // confcrypt_file: a byte that picks the change, then a sealed file.
  int n = 0;
  for (const char *plain : {"", "a", "[SysParam]\r\nName=\xd6\xd0\xce\xc4\r\n"}) {
    std::string file;
    ok = ok && confcrypt::seal(fuzz::kConfKey, plain, file) && seed("confcrypt_file", ++n, "\x07" + file);
  }
  return ok ? 0 : 1;
}
