// cert chain: every path verified as openssl verify checks it, each broken
// rule named, every certificate's row shown, also with --strict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliChain : public Cli {
 protected:
  void SetUp() override {
    for (const char *f : {"root", "inter", "leaf", "leaf_expired", "leaf_future", "inter_not_ca", "under_not_ca",
                          "inter2", "under_inter2", "self_not_ca"})
      put(std::string(f) + ".der", fixture(std::string(f) + ".der"));
  }
  // The line of stdout that starts with the index.
  static std::string row(const std::string &out, int index) {
    const std::string start = std::to_string(index) + " ";
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      if (line.compare(0, start.size(), start) == 0) return line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "";
  }
};

TEST_F(CliChain, BrokenRulesAreNamed) {
  struct Case {
    std::vector<std::string> files;
    bool strict;
    int index;          // the certificate that breaks a rule, -1 for none
    std::string state;  // its validity column
    std::string rule;   // in standard error
  } cases[] = {
      {{"leaf", "inter", "root"}, false, -1, "valid", ""},
      {{"leaf_expired", "inter", "root"}, false, 0, "expired",
       "certificate 0 (C=CN, O=Test Bank, CN=Expired Leaf) has expired"},
      {{"leaf_expired", "inter", "root"}, true, 0, "expired", "has expired"},
      {{"leaf_future", "inter", "root"}, false, 0, "not yet valid", "is not yet valid"},
      {{"under_not_ca", "inter_not_ca", "root"}, false, 1, "not a CA",
       "certificate 1 (C=CN, O=Test Bank, CN=Not A CA) is not a CA (its basicConstraints say cA false) but issued "
       "certificate 0"},
      {{"under_not_ca", "inter_not_ca", "root"}, true, 1, "not a CA", "is not a CA"},
      {{"under_inter2", "inter2", "inter", "root"}, false, 2, "path too long",
       "allows 0 intermediate certificates below it (pathLenConstraint) but has 1"},
      {{"self_not_ca"}, false, -1, "valid", ""},
      {{"self_not_ca"}, true, 0, "not a CA", "is self-issued but its basicConstraints say it is not a CA"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"cert", "chain"};
    if (c.strict) args.push_back("--strict");
    std::string trace = c.strict ? "--strict" : "";
    for (const auto &f : c.files) {
      args.push_back(f + ".der");
      trace += " " + f;
    }
    Outcome r = run(args);
    EXPECT_EQ(c.index < 0 ? 0 : 1, r.status) << trace << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.rule)) << trace << "\n" << r.err;
    // Every certificate has its row, linked to its issuer; the root too.
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string line = row(r.out, static_cast<int>(i));
      EXPECT_FALSE(line.empty()) << trace << " row " << i << "\n" << r.out;
      EXPECT_EQ(std::string::npos, line.find("no issuer")) << trace << "\n" << r.out;
    }
    const int marked = c.index < 0 ? 0 : c.index;
    EXPECT_NE(std::string::npos, row(r.out, marked).find(c.state)) << trace << "\n" << r.out;
  }
}

// The same certificates through the openssl tool, where it runs.
TEST_F(CliChain, AgreesWithOpensslVerify) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl tool";
  auto openssl = [&](const std::string &args) {
    return std::system(("cd '" + dir.path() + "' && openssl " + args + " >/dev/null 2>&1").c_str()) == 0;
  };
  for (const char *f : {"root", "inter", "leaf", "leaf_expired", "leaf_future", "inter_not_ca", "under_not_ca",
                        "inter2", "under_inter2"})
    ASSERT_TRUE(openssl(std::string("x509 -inform DER -in ") + f + ".der -out " + f + ".pem")) << f;
  put("inters.pem", get("inter.pem") + get("inter2.pem"));
  struct Case {
    const char *leaf, *untrusted;
    std::vector<std::string> chain;
  } cases[] = {
      {"leaf", "inter.pem", {"leaf.der", "inter.der", "root.der"}},
      {"leaf_expired", "inter.pem", {"leaf_expired.der", "inter.der", "root.der"}},
      {"leaf_future", "inter.pem", {"leaf_future.der", "inter.der", "root.der"}},
      {"under_not_ca", "inter_not_ca.pem", {"under_not_ca.der", "inter_not_ca.der", "root.der"}},
      {"under_inter2", "inters.pem", {"under_inter2.der", "inter2.der", "inter.der", "root.der"}},
  };
  for (const auto &c : cases) {
    const bool verified =
        openssl(std::string("verify -CAfile root.pem -untrusted ") + c.untrusted + " " + c.leaf + ".pem");
    std::vector<std::string> args{"cert", "chain"};
    args.insert(args.end(), c.chain.begin(), c.chain.end());
    EXPECT_EQ(verified, run(args).status == 0) << c.leaf;
  }
}

}  // namespace
