// The generated conversion tables: every entry is a double-byte code of the
// other side, and a character present on both sides maps to a character.
#include <gtest/gtest.h>

#include <string>

#include "qlcrypt/platform/textconv.h"
#include "testsupport/file_bytes.h"

namespace {

bool isBig5(unsigned lead, unsigned trail) {
  return lead >= 0xA1 && lead <= 0xF9 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
}

bool isGbk(unsigned lead, unsigned trail) {
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

TEST(CodeTables, EveryEntryIsACodeOfTheOtherSide) {
  struct Case {
    const char *file;
    size_t size;
    bool (*valid)(unsigned, unsigned);
    unsigned codePage;
  } cases[] = {
      {"GBToBig5.dat", 47880, isBig5, 950},
      {"Big5ToGB.dat", 27946, isGbk, 936},
  };
  for (const Case &c : cases) {
    const std::string table = testing_support::readFile(std::string(QLCRYPT_CODE_TABLES_DIR) + "/" + c.file);
    ASSERT_EQ(c.size, table.size()) << c.file;
    for (size_t i = 0; i < table.size(); i += 2) {
      auto lead = static_cast<unsigned char>(table[i]);
      auto trail = static_cast<unsigned char>(table[i + 1]);
      ASSERT_TRUE(c.valid(lead, trail)) << c.file << " entry " << i / 2;
    }
    // The entries decode as characters of their page (no '?' from iconv).
    std::u16string wide;
    ASSERT_TRUE(platform::multiByteToWide(c.codePage, table, wide));
    EXPECT_EQ(std::u16string::npos, wide.find(u'?')) << c.file;
  }
}

}  // namespace
