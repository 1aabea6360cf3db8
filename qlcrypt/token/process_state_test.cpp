/*
 * Checks the starting language, then has four threads write and read it at once, expecting whole
 * codes back.
 */
#include "qlcrypt/token/internal/process_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ProcessState, LanguageStartsChineseAndIsNeverTorn) {
  EXPECT_EQ(token::language(), "chn");
  std::vector<std::thread> threads;
  bool torn = false;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &torn] {
      const char *codes[] = {"chn", "eng", "fan"};
      for (int i = 0; i < 2000; ++i) {
        // The offset t makes threads write different codes: at i = 0, thread 1 writes "eng" and
        // thread 2 "fan".
        token::setLanguage(codes[(i + t) % 3]);
        std::string now = token::language();
        if (now != "chn" && now != "eng" && now != "fan") torn = true;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_FALSE(torn);
  // The language outlives the test, so the starting value is put back.
  token::setLanguage("chn");
}

}  // namespace
