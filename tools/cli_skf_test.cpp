// The token commands with the token library over SKF, on keys of the
// software SKF module in a store under the test's folder: the keys and
// their containers listed, enrolment, signing, envelopes, renewal and a PIN
// change, as a customer's key goes through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/skf/soft_provision.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliSkf : public Cli {
 protected:
  CliSkf() : provisioning_(SKFSOFT_MODULE_FILE) {
    env["QLCRYPT_TOKEN_LIBRARY"] = QLCRYPT_SKFTOKEN_FILE;
    env["QLCRYPT_SKF_MODULE"] = QLCRYPT_SKFSOFT_FILE;
    env["QLCRYPT_TOKEN_KEY_ALG"] = "sm2";
    env["SKFSOFT_DIR"] = file("skf");
  }
  void SetUp() override { ASSERT_EQ("", provisioning_.error()); }
  // A personalised key with the factory PIN as its user PIN.
  bool newKey(const std::string &reader, const std::string &serial) {
    return provisioning_.createDevice(file("skf"), reader, serial, kFactoryPin, 10);
  }
  Outcome pinned(const std::vector<std::string> &args, const std::string &pin = kFactoryPin) {
    return run(args, "", {{"QLCRYPT_PIN", pin}});
  }

  skfsoft::ModuleProvisioning provisioning_;
};

TEST_F(CliSkf, ListsKeysAndTheirContainers) {
  Outcome none = run({"token", "list"});
  EXPECT_EQ(0, none.status) << none.err;
  EXPECT_EQ("", none.out);
  EXPECT_NE(std::string::npos, none.err.find("0 tokens")) << none.err;

  ASSERT_TRUE(newKey("a", "SKF0001") && newKey("b", "SKF0002"));
  ASSERT_TRUE(provisioning_.createReader(file("skf"), "c-empty"));
  put("root.der", fixture("root.der"));
  put("root_key.der", fixture("root_key.der"));
  Outcome e = pinned({"token", "enrol", "--number", "SKF0002", "--ca-key", "root_key.der", "--ca-cert", "root.der",
                      "--cn", "Li Si"});
  ASSERT_EQ(0, e.status) << e.err;
  Outcome list = run({"token", "list"});
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_EQ(0u, list.out.find("SKF0001")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("SKF0002")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("  QLCRYPT SM2 signing-certificate\n")) << list.out;
  EXPECT_EQ(std::string::npos, list.out.find("c-empty")) << list.out;
  EXPECT_NE(std::string::npos, list.err.find("2 tokens")) << list.err;
  // The key comes personalised: init says so and makes nothing.
  Outcome init = run({"token", "init", "--number", "SKF0003"});
  EXPECT_EQ(1, init.status);
  EXPECT_NE(std::string::npos, init.err.find("maker's personalisation")) << init.err;
}

TEST_F(CliSkf, LifeOfAnSm2Key) {
  put("root.der", fixture("root.der"));
  put("root_key.der", fixture("root_key.der"));
  put("order", std::string("pay 100.00\0\xff", 12));
  put("pin", std::string(kFactoryPin) + "\n");
  put("new.pin", "13579111\n");
  put("wrong.pin", "111111\n");
  ASSERT_TRUE(newKey("a", "SKF0001"));
  std::vector<std::string> enrol{"token", "enrol", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--cn", "Li Si"};
  EXPECT_EQ(1, pinned(enrol, "000000").status);  // wrong PIN
  Outcome e = pinned(enrol);
  ASSERT_EQ(0, e.status) << e.err;
  EXPECT_EQ("SKF0001\n", run({"token", "number"}).out);
  EXPECT_EQ("Li Si\n", run({"token", "field", "subject", "CN"}).out);

  Outcome sig = run({"token", "sign", "--pin-file", "pin", "-i", "order", "-o", "order.sig"});
  ASSERT_EQ(0, sig.status) << sig.err;
  EXPECT_EQ(0, run({"token", "verify", "-i", "order", "-s", "order.sig"}).status);
  EXPECT_EQ(1, run({"token", "verify", "-s", "order.sig"}, "pay 999.00").status);
  Outcome wrong = run({"token", "sign", "--pin-file", "wrong.pin", "-i", "order"});
  EXPECT_EQ(1, wrong.status);
  EXPECT_NE(std::string::npos, wrong.err.find("signing failed: ")) << wrong.err;

  ASSERT_EQ(0, run({"token", "envelope", "-i", "order", "-o", "order.p7"}).status);
  Outcome open = run({"token", "open", "--pin-file", "pin", "-i", "order.p7"});
  EXPECT_EQ(0, open.status) << open.err;
  EXPECT_TRUE(open.out == get("order"));
  EXPECT_EQ(1, run({"token", "open", "--pin-file", "wrong.pin", "-i", "order.p7"}).status);

  // Renewal: the request's pair replaces the signing pair in the container.
  ASSERT_EQ(0, run({"token", "request", "--pin-file", "pin", "-o", "req"}).status);
  Outcome issue = run({"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "req", "-o",
                       "sign.der", "--enc-key-out", "enc.key", "--enc-cert-out", "enc.der"});
  ASSERT_EQ(0, issue.status) << issue.err;
  Outcome install = run({"token", "install", "--pin-file", "pin", "--sign-cert", "sign.der", "--enc-cert", "enc.der",
                         "--enc-key", "enc.key"});
  ASSERT_EQ(0, install.status) << install.err;
  EXPECT_EQ(get("sign.der"), run({"token", "cert"}).out);
  ASSERT_EQ(0, run({"token", "sign", "--pin-file", "pin", "-i", "order", "-o", "new.sig"}).status);
  EXPECT_EQ(0, run({"token", "verify", "-i", "order", "-s", "new.sig"}).status);
  ASSERT_EQ(0, run({"token", "envelope", "-i", "order", "-o", "new.p7"}).status);
  EXPECT_TRUE(run({"token", "open", "--pin-file", "pin", "-i", "new.p7"}).out == get("order"));

  Outcome change = run({"token", "change-pin", "--pin-file", "pin", "--new-pin-file", "new.pin"});
  ASSERT_EQ(0, change.status) << change.err;
  EXPECT_EQ(1, run({"token", "sign", "--pin-file", "pin", "-i", "order"}).status);
  EXPECT_EQ(0, pinned({"token", "sign", "-i", "order"}, "13579111").status);
}

}  // namespace
