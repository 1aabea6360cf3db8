// Errors name the cause: the system's reason for a file, the file that is
// at fault, the closest command for a misspelt one, the library's limits,
// the tries left after a wrong PIN; a locked token is a state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliErrors : public Cli {};

TEST_F(CliErrors, FilesAreBlamedWithTheSystemsReason) {
  put("des.key", "12345678");
  put("data", "data");
  std::filesystem::create_directory(file("folder"));
  put("big.der", fixture("big.der"));
  cases({
      {{"crypto", "digest", "-i", "missing"}, "", 1, "", "cannot open missing: No such file or directory"},
      {{"crypto", "digest", "folder"}, "", 1, "", "folder: Is a directory"},
      {{"crypto", "encrypt", "--alg", "des", "--key-file", "missing.key", "-i", "data"}, "", 1, "",
       "cannot open missing.key: No such file or directory"},
      // A bad output folder is told before the work, and is not the key's fault.
      {{"crypto", "encrypt", "--alg", "des", "--key-file", "des.key", "-i", "data", "-o", "nowhere/c"}, "", 1, "",
       "cannot create nowhere/c: No such file or directory"},
      {{"crypto", "encrypt", "--alg", "des", "--key-file", "des.key", "-i", "data", "-o", "data/c"}, "", 1, "",
       "cannot create data/c: Not a directory"},
      {{"codec", "bcd", "-i", "data", "-o", "folder"}, "", 1, "", "cannot create folder: Is a directory"},
      // The library's limit, not "no certificate".
      {{"cert", "show", "big.der"}, "", 1, "", "the library takes certificates of at most 2048"},
      {{"cert", "chain", "big.der"}, "", 1, "", "the library takes certificates of at most 2048"},
      {{"token", "field", "--cert", "big.der", "subject"}, "", 1, "", "at most 2048"},
  });
  if (geteuid() != 0) {  // the superuser reads every file
    put("closed", "x");
    std::filesystem::permissions(file("closed"), std::filesystem::perms::none);
    cases({{{"crypto", "digest", "closed"}, "", 1, "", "cannot open closed: Permission denied"}});
  }
}

TEST_F(CliErrors, ConfigurationFilesAreToldApart) {
  env["QLCRYPT_CONFIG_KEY_FILE"] = file("config.key");
  ASSERT_EQ(0, run({"config", "new-key"}).status);
  ASSERT_EQ(0, run({"config", "new-key", "--key-file", "other.key"}).status);
  put("plain", "a=1\n");
  ASSERT_EQ(0, run({"config", "encrypt", "-i", "plain", "-o", "plain.dat"}).status);
  std::string altered = get("plain.dat");
  altered[25] = static_cast<char>(altered[25] ^ 1);
  put("altered.dat", altered);
  put("short.key", "abc\n");
  cases({
      {{"config", "decrypt", "plain.dat"}, "", 0, "a=1\n", ""},
      {{"config", "decrypt", "missing.dat"}, "", 1, "", "cannot open missing.dat: No such file or directory"},
      {{"config", "decrypt", "plain"}, "", 1, "", "plain is not an encrypted configuration file"},
      {{"config", "decrypt", "altered.dat"}, "", 1, "", "made under another key, or altered"},
      {{"config", "encrypt", "-i", "plain", "-o", "nowhere/x.dat"}, "", 1, "", "cannot create nowhere/x.dat"},
  });
  Outcome wrongKey = run({"config", "decrypt", "plain.dat"}, "", {{"QLCRYPT_CONFIG_KEY_FILE", file("other.key")}});
  EXPECT_EQ(1, wrongKey.status);
  EXPECT_NE(std::string::npos, wrongKey.err.find("made under another key")) << wrongKey.err;
  for (const char *key : {"none.key", "short.key"}) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"config", "decrypt", "plain.dat"}, {"config", "encrypt", "-i", "plain", "-o", "x.dat"}}) {
      Outcome r = run(args, "", {{"QLCRYPT_CONFIG_KEY_FILE", file(key)}});
      EXPECT_EQ(1, r.status) << key;
      EXPECT_NE(std::string::npos, r.err.find(key)) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("key file")) << r.err;
    }
  }
}

TEST_F(CliErrors, MisspeltCommandsAndOptionsNameTheClosest) {
  cases({
      {{"token", "lst"}, "", 2, "", "unknown command \"lst\" for \"qlcrypt token\"; did you mean \"list\"?"},
      {{"crypto", "digset"}, "", 2, "", "did you mean \"digest\"?"},
      {{"certs", "show"}, "", 2, "", "did you mean \"cert\"?"},
      {{"crypto", "digest", "--alg", "md5", "--bas64"}, "", 2, "", "did you mean \"--base64\"?"},
      {{"token", "sign", "--pin-flie", "p"}, "", 2, "", "did you mean \"--pin-file\"?"},
      {{"nonsense"}, "", 2, "", "unknown command \"nonsense\""},
      {{"--bogus"}, "", 2, "", "unknown option \"--bogus\" for \"qlcrypt\""},
      {{"--verison"}, "", 2, "", "unknown option \"--verison\" for \"qlcrypt\"; did you mean \"--version\"?"},
      {{"token", "--lst", "list"}, "", 2, "", "unknown option \"--lst\" for \"qlcrypt token\""},
  });
}

TEST_F(CliErrors, NamesTypedInUtf8FindTheirKeysInTheCodePage) {
  // 服务, 名称, 值 in GBK, the code page of the documents.
  put("client.ini", "[\xb7\xfe\xce\xf1]\n\xc3\xfb\xb3\xc6=\xd6\xb5\n");
  put("app.properties", "\xc3\xfb\xb3\xc6=\xd6\xb5\n");
  const std::string service = "\xe6\x9c\x8d\xe5\x8a\xa1", name = "\xe5\x90\x8d\xe7\xa7\xb0";
  cases({
      {{"config", "ini", "client.ini", "--section", service, "--get", name}, "", 0, "\xd6\xb5\n", ""},
      {{"config", "ini", "client.ini", "--section", "\xb7\xfe\xce\xf1", "--get", "\xc3\xfb\xb3\xc6"}, "", 0,
       "\xd6\xb5\n", ""},
      {{"config", "ini", "client.ini", "--section", service, "--get", "x"}, "", 1, "", "no key x"},
      {{"config", "properties", "app.properties", "--get", name}, "", 0, "\xd6\xb5\n", ""},
  });
}

TEST_F(CliErrors, ANewKeyFileGetsItsFolderOrTheSystemsReason) {
  env["QLCRYPT_CONFIG_KEY_FILE"] = file("home/.config/qlcrypt/config.key");
  Outcome made = run({"config", "new-key"});
  ASSERT_EQ(0, made.status) << made.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(file("home/.config/qlcrypt/config.key")));
  for (const char *folder : {"home", "home/.config", "home/.config/qlcrypt"})
    EXPECT_EQ(std::filesystem::perms::owner_all, std::filesystem::status(file(folder)).permissions()) << folder;
  put("plain", "x");
  cases({
      {{"config", "new-key"}, "", 1, "", "config.key: one is there already"},
      {{"config", "new-key", "--key-file", "plain/sub/k"}, "", 1, "",
       "cannot create the folder plain/sub: Not a directory"},
  });
}

TEST_F(CliErrors, KeySizesAreTheOnesThatWork) {
  Outcome help = run({"crypto", "genkey", "--help"});
  EXPECT_NE(std::string::npos, help.out.find("512 to 7168")) << help.out;
  cases({{{"crypto", "genkey", "--bits", "8192", "--public-out", "p", "--private-out", "k"}, "", 2, "", "7168"}});
  EXPECT_FALSE(std::filesystem::exists(file("k")));
}

TEST_F(CliErrors, AWrongPinSaysTheTriesLeftAndALockedTokenIsAState) {
  enrolToken();
  put("order", "pay");
  ASSERT_EQ(0, run({"token", "envelope", "-i", "order", "-o", "order.p7"}).status);
  std::map<std::string, std::string> wrong{{"QLCRYPT_PIN", "000000"}};
  Outcome open = run({"token", "open", "-i", "order.p7"}, "", wrong);
  EXPECT_EQ(1, open.status);
  EXPECT_NE(std::string::npos, open.err.find("9")) << open.err;
  Outcome sign = run({"token", "sign", "-i", "order"}, "", wrong);
  EXPECT_NE(std::string::npos, sign.err.find("8")) << sign.err;  // one try each
  for (int i = 0; i < 8; ++i) run({"token", "sign", "-i", "order"}, "", wrong);
  Outcome state = run({"token", "state"});
  EXPECT_EQ(0, state.status) << state.err;
  EXPECT_EQ("4 locked (too many wrong PINs)\n", state.out);
  EXPECT_EQ(1, run({"token", "open", "-i", "order.p7"}, "", {{"QLCRYPT_PIN", kFactoryPin}}).status);
}

}  // namespace
