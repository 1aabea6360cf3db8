// Nothing is destroyed without asking: enrolling an enrolled token again
// (which replaces both its key pairs) and removing a token need --force
// when there is no terminal to ask at.
#include <gtest/gtest.h>

#include <string>

#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliConfirm : public Cli {};

TEST_F(CliConfirm, AnEnrolledTokenIsEnrolledAgainOnlyWithForce) {
  enrolToken();
  put("order", "pay 100.00");
  ASSERT_EQ(0, run({"token", "envelope", "-i", "order", "-o", "order.p7"}).status);
  std::vector<std::string> enrol{"token", "enrol", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--cn", "Wang"};
  std::map<std::string, std::string> pin{{"QLCRYPT_PIN", kFactoryPin}};

  Outcome refused = run(enrol, "", pin);
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("enrolled already")) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("--force")) << refused.err;
  EXPECT_EQ("Li Si\n", run({"token", "field", "subject", "CN"}).out);
  Outcome open = run({"token", "open", "-i", "order.p7"}, "", pin);
  EXPECT_EQ(0, open.status) << open.err;
  EXPECT_EQ("pay 100.00", open.out);

  enrol.push_back("--force");
  Outcome forced = run(enrol, "", pin);
  ASSERT_EQ(0, forced.status) << forced.err;
  EXPECT_EQ("Wang\n", run({"token", "field", "subject", "CN"}).out);
  EXPECT_EQ(1, run({"token", "open", "-i", "order.p7"}, "", pin).status);  // the keys it was made for are gone
}

TEST_F(CliConfirm, ATokenIsRemovedOnlyWithForce) {
  enrolToken("6200000000000001");
  Outcome refused = run({"token", "remove", "--number", "6200000000000001"});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("--force")) << refused.err;
  EXPECT_EQ("6200000000000001\n", run({"token", "list"}).out);
  Outcome absent = run({"token", "remove", "--number", "6200000000000002", "--force"});
  EXPECT_EQ(1, absent.status);
  EXPECT_NE(std::string::npos, absent.err.find("no token 6200000000000002")) << absent.err;
  ASSERT_EQ(0, run({"token", "remove", "--number", "6200000000000001", "--force"}).status);
  EXPECT_EQ("", run({"token", "list"}).out);
}

}  // namespace
