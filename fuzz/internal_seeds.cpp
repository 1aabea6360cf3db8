// Writes the seed corpus of the token record fuzzer with the store's own
// writer: qlcrypt_fuzz_token_seeds <folder>.
#include <fstream>
#include <iostream>
#include <string>

#include "token/softtoken/internal/record.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: qlcrypt_fuzz_token_seeds <folder>\n";
    return 2;
  }
  tessel::TokenRecord fresh;
  fresh.number = "1234567890";
  fresh.type = "1";
  fresh.iterations = 1000;
  fresh.salt = std::string(16, '\x5a');
  fresh.verifier = std::string(32, '\xa5');
  tessel::TokenRecord enrolled = fresh;
  enrolled.failures = 2;
  enrolled.signKey = std::string(60, '\x01');
  enrolled.signCert = std::string(400, '\x30');
  enrolled.encKey = std::string(60, '\x02');
  enrolled.encCert = std::string(300, '\x30');
  enrolled.pendingKey = "pending";
  int n = 0;
  for (const tessel::TokenRecord *r : {&fresh, &enrolled}) {
    std::ofstream f(std::string(argv[1]) + "/seed" + std::to_string(++n), std::ios::binary);
    f << tessel::serializeRecord(*r);
    if (!f) return 1;
  }
  return 0;
}
