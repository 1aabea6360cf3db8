// What operators miss: JSON output, ordinals with their names, the log file
// as text, the registry store, the versions, and the manual page and bash
// completion made from the help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlcrypt/version.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Case;
using cli_testing::Cli;
using cli_testing::Outcome;

class CliOperators : public Cli {};

TEST_F(CliOperators, JsonForShowListStateAndValidate) {
  enrolToken();
  put("leaf.der", fixture("leaf.der"));
  put("dates", "20000229\n1900\"0229\n");
  Outcome show = run({"cert", "show", "leaf.der", "--json"});
  ASSERT_EQ(0, show.status) << show.err;
  EXPECT_EQ('{', show.out.front());
  EXPECT_NE(std::string::npos, show.out.find("\"serial\": \"01a2\"")) << show.out;
  EXPECT_NE(std::string::npos, show.out.find("\"validity\": ")) << show.out;
  EXPECT_EQ("}\n", show.out.substr(show.out.size() - 2));
  cases({
      {{"token", "list", "--json"}, "", 0, "[\"6200000000000001\"]\n", ""},
      {{"token", "state", "--json"}, "", 0, "{\"state\": 0, \"text\": \"holds a certificate\"}\n", ""},
      {{"token", "state"}, "", 0, "0 holds a certificate\n", ""},
      {{"validate", "date", "-f", "dates", "--json"}, "", 1,
       "[{\"line\": 1, \"value\": \"20000229\", \"valid\": true},\n"
       " {\"line\": 2, \"value\": \"1900\\\"0229\", \"valid\": false}]\n",
       "1 of 2 lines"},
      {{"validate", "date", "20000229", "--json"}, "", 2, "", "--file"},
  });
}

TEST_F(CliOperators, OrdinalsLogAndVersions) {
  Outcome ordinals = run({"ordinals"});
  ASSERT_EQ(0, ordinals.status) << ordinals.err;
  EXPECT_NE(std::string::npos, ordinals.out.find("ordinal 25  TokenSign\n")) << ordinals.out;
  EXPECT_NE(std::string::npos, ordinals.out.find("ordinal 4  TokenFreeBuffer\n")) << ordinals.out;
  EXPECT_NE(std::string::npos, run({"ordinals", "--json"}).out.find("{\"ordinal\": 55, \"name\": \"TokenState\"}"));

  const std::string text = "\xe8\xbd\xac\xe8\xb4\xa6\xe5\xae\x8c\xe6\x88\x90";  // 转账完成, UTF-8
  ASSERT_EQ(0, run({"log", text}).status);
  EXPECT_EQ(std::string::npos, get("log/qlcrypt.log").find(text));  // the file holds the code page (GBK)
  Outcome show = run({"log", "show"});
  EXPECT_EQ(0, show.status) << show.err;
  EXPECT_NE(std::string::npos, show.out.find("," + text + "\n")) << show.out;

  Outcome version = run({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.out.find("qlcrypt " QLCRYPT_VERSION_STRING "\nlibrary " QLCRYPT_VERSION_STRING " (")) << version.out;
  EXPECT_NE(std::string::npos, version.out.find("\nOpenSSL 3.")) << version.out;
  EXPECT_NE(std::string::npos, version.out.find("\ntoken library libtessel.so.1 " QLCRYPT_VERSION_STRING " (")) << version.out;
}

TEST_F(CliOperators, TheRegistryStoreIsReadAndWritten) {
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZRB\\Tool Test\\Application";
  cases({
      {{"registry", "list", key}, "", 1, "", "no key"},
      {{"registry", "set", key, "Language", "Simplified Chinese"}, "", 0, "", ""},
      {{"registry", "set", "hklm/SOFTWARE/ZRB/Tool Test/Application", "InstallPath", "/opt/client/"}, "", 0, "", ""},
      {{"registry", "get", "Hkey_Local_Machine\\SOFTWARE\\ZRB\\Tool Test\\Application", "InstallPath"}, "", 0,
       "/opt/client/\n", ""},
      {{"registry", "get", key, "language"}, "", 0, "Simplified Chinese\n", ""},
      {{"registry", "list", key}, "", 0, "InstallPath=/opt/client/\nLanguage=Simplified Chinese\n", ""},
      {{"registry", "list", key, "--json"}, "", 0,
       "{\"InstallPath\": \"/opt/client/\",\n \"Language\": \"Simplified Chinese\"}\n", ""},
      {{"registry", "get", key, "Colour"}, "", 1, "", "no value Colour"},
      {{"registry", "set", key, "Long", std::string(256, 'x')}, "", 1, "", "at most 255 bytes"},
      {{"registry", "list", "SOFTWARE\\ZRB"}, "", 2, "", "root key"},
  });
}

TEST_F(CliOperators, TheManualPageAndCompletionCoverEveryCommand) {
  const std::string man = cli_testing::slurp(std::string(QLCRYPT_BINARY_DIR) + "/tools/qlcrypt.1");
  const std::string completion = cli_testing::slurp(std::string(QLCRYPT_BINARY_DIR) + "/tools/qlcrypt.bash");
  ASSERT_EQ(0u, man.find(".TH QLCRYPT 1"));
  EXPECT_EQ(run({"docs", "man"}).out, man);
  EXPECT_EQ(run({"docs", "bash"}).out, completion);
  for (const std::string command : {"token sign", "token enrol", "crypto digest", "cert chain", "codec lzw",
                                    "config lookup", "registry set", "log show"}) {
    EXPECT_NE(std::string::npos, man.find(".SS \"qlcrypt " + command + "\"")) << command;
    EXPECT_NE(std::string::npos, completion.find("\"" + command + "\") ")) << command;
  }
  EXPECT_NE(std::string::npos, man.find("\\-\\-pin\\-file"));
  // The sections a manual page has, and its date.
  for (const char *section : {".SH EXIT STATUS\n", ".SH ENVIRONMENT\n", ".SH FILES\n", ".SH SEE ALSO\n", ".SH OUTPUT\n",
                              ".B QLCRYPT_TOKEN_LIBRARY\nthe token library; default: "})
    EXPECT_NE(std::string::npos, man.find(section)) << section;
  EXPECT_EQ(std::string::npos, man.find(".TH QLCRYPT 1 \"\""));
  EXPECT_EQ(std::string::npos, run({"--help"}).out.find("docs"));
}

}  // namespace
