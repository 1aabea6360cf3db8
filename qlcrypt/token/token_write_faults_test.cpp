// A process that dies or fails while it writes the token.
#include <filesystem>
#include <fstream>
#include <string>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/token/softtoken/testing/seams.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "testsupport/token_fixture.h"
#include "testsupport/write_faults.h"

using namespace testing_support;

// A PIN change that dies or fails at any point of writing the token (the
// file size limit among them) leaves a token that opens with the old or the
// new PIN, keys intact; a failure says so.
TEST_F(TokenTest, WriteFaultsLeaveTheOldOrTheNewPin) {
  // The writers work on the token that the test enrolled.
  const std::string number = writerProcess() ? tessel::provisionList().at(0) : enrolledToken();
  const char pinB[] = "975310";
  const std::string cert = signCert();
  const std::string record = tokenFile(number, "token.dat");
  std::string saved;
  ASSERT_TRUE(platform::readWholeFile(record, saved));

  Store store;
  store.writeOld = [&] {
    std::ofstream(std::filesystem::u8path(record), std::ios::binary | std::ios::trunc) << saved;
  };
  store.writeNew = [&] {
    char error[256] = "";
    return flat().changePin(kPin, pinB, error) == 1;
  };
  store.read = [&] {
    std::string state = signOnce(kPin) == 1 ? "old PIN" : signOnce(pinB) == 1 ? "new PIN" : "no PIN";
    return signCert() == cert ? state : state + ", certificate lost";
  };
  store.file = record;
  store.modules = {platform::setWriteFaultHook, tessel::setWriteFaultHook};
  checkStoreFaults(store);

  // The next writer clears a temporary file that a dead writer left.
  store.writeOld();
  const std::string left = tokenFile(number, "token.dat.tmpAbC123");
  { std::ofstream(std::filesystem::u8path(left)) << "left by a dead writer"; }
  char error[256] = "";
  ASSERT_EQ(1, flat().changePin(kPin, pinB, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(left)));
}
