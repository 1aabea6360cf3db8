/*
 * Checks how NUL-separated name lists are parsed, built and fetched, and how a device's
 * information is read from its raw buffer. No module is loaded: lambdas with the signature of the
 * module's call play its part, each showing one way of answering. The parser is tested first on
 * plain bytes, and the fetch tests then go through it. Each test builds its own data, so their
 * order does not matter.
 */
#include "qlcrypt/token/skf/internal/name_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qlcrypt/token/skf/internal/device_info.h"

namespace token::skf {
namespace {

using Names = std::vector<std::string>;

// The lengths are given because a std::string made from a bare literal would stop at the first
// NUL. An empty list and nullopt differ: the first is valid, the second malformed.
TEST(SkfNameList, ReadsWithinItsBytesOnly) {
  struct Case {
    std::string bytes;
    std::optional<Names> names;
  } cases[] = {
      {std::string("a\0b\0\0", 5), Names{"a", "b"}},
      {std::string(), Names{}},
      {std::string("\0", 1), Names{}},
      {std::string("\0\0", 2), Names{}},
      // The list's NUL left out by the module, at the end of the bytes.
      {std::string("dev1\0", 5), Names{"dev1"}},
      // Bytes after the list's end are not read.
      {std::string("a\0\0zz", 5), Names{"a"}},
      // A name that runs past the bytes.
      {std::string("ab", 2), std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(parseNameList(c.bytes.data(), c.bytes.size()), c.names);
  }
  EXPECT_EQ(parseNameList(nullptr, 4), std::nullopt);
}

TEST(SkfNameList, MadeListsReadBack) {
  const std::string list = makeNameList({"first", "", "second"});
  // 14 is 6 for "first" and its NUL, 7 for "second" and its NUL, and 1 for the list's end. The
  // empty name is dropped, as it would end the list early.
  EXPECT_EQ(list, std::string("first\0second\0\0", 14));
  EXPECT_EQ(parseNameList(list.data(), list.size()), (Names{"first", "second"}));
  EXPECT_EQ(makeNameList({}), std::string("\0", 1));
}

TEST(SkfNameList, FetchedThroughTheLengthQuery) {
  // A module answering from a list that grows once between its two calls.
  std::string list("a\0\0", 3);
  int calls = 0;
  auto module = [&](char *buf, SKF_ULONG *n) -> SKF_ULONG {
    // Call 1 reports 3 bytes, call 2 finds 6 and answers too small, call 3 reports 6 and call 4
    // fills them.
    if (++calls == 2) list = std::string("a\0bb\0\0", 6);
    if (!buf) {
      *n = static_cast<SKF_ULONG>(list.size());
      return SAR_OK;
    }
    if (*n < list.size()) {
      *n = static_cast<SKF_ULONG>(list.size());
      return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buf, list.data(), list.size());
    *n = static_cast<SKF_ULONG>(list.size());
    return SAR_OK;
  };
  // Starts as a failure, so the SAR_OK below must come from the fetch.
  SKF_ULONG rv = 1;
  EXPECT_EQ(fetchNameList(module, rv), (Names{"a", "bb"}));
  EXPECT_EQ(rv, SAR_OK);

  // Failures and lengths no buffer of ours holds.
  EXPECT_EQ(fetchNameList([](char *, SKF_ULONG *) { return SAR_DEVICE_REMOVED; }, rv), std::nullopt);
  EXPECT_EQ(rv, SAR_DEVICE_REMOVED);
  auto huge = [](char *, SKF_ULONG *n) {
    *n = 0xFFFFFFF0u;
    return SAR_OK;
  };
  EXPECT_EQ(fetchNameList(huge, rv), std::nullopt);
  // nullopt with SAR_OK tells an unusable list from a failed call.
  EXPECT_EQ(rv, SAR_OK);
  // Announces 2 bytes, then claims 8 written; the fetch must refuse before parsing.
  auto overran = [](char *buf, SKF_ULONG *n) {
    if (buf) std::memcpy(buf, "ab", 2);
    *n = buf ? 8 : 2;
    return SAR_OK;
  };
  EXPECT_EQ(fetchNameList(overran, rv), std::nullopt);
  // The spare zero bytes after the buffer must not pass for the missing NUL.
  auto unended = [](char *buf, SKF_ULONG *n) {
    if (buf) std::memcpy(buf, "ab", 2);
    *n = 2;
    return SAR_OK;
  };
  EXPECT_EQ(fetchNameList(unended, rv), std::nullopt);
}

TEST(SkfDeviceInfo, ReadsTheFieldsBothLayoutsShare) {
  DevInfoBuffer b{};
  std::memcpy(b.info.SerialNumber, "0123456789ABCDEF0123456789ABCDEF", 32);  // no NUL: the whole field
  std::memcpy(b.info.Label, "KEY   ", 6);
  b.info.AlgSymCap = SGD_SM4_ECB | SGD_SM4_CBC;
  b.info.AlgAsymCap = SGD_RSA | SGD_SM2_1;
  b.info.AlgHashCap = SGD_SM3;
  DeviceInfo d = readDeviceInfo(b);
  EXPECT_EQ(d.serial, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(d.label, "KEY");
  EXPECT_EQ(d.algAsymCap, SGD_RSA | SGD_SM2_1);
  EXPECT_EQ(d.algHashCap, SGD_SM3);
  EXPECT_FALSE(d.wideUlong);

  // The same masks from a module whose ULONG is 8 bytes.
  DevInfoBuffer w{};
  // Written as raw bytes because three 8-byte values do not fit the struct's narrower fields.
  const uint64_t wide[3] = {SGD_SM4_ECB, SGD_SM2_1_GMT0006 | SGD_SM2_GMT0006, SGD_SM3};
  std::memcpy(w.bytes + offsetof(DEVINFO, AlgSymCap), wide, sizeof wide);
  d = readDeviceInfo(w);
  EXPECT_TRUE(d.wideUlong);
  EXPECT_EQ(d.algSymCap, SGD_SM4_ECB);
  EXPECT_EQ(d.algAsymCap, SGD_SM2_1_GMT0006 | SGD_SM2_GMT0006);
  EXPECT_EQ(d.algHashCap, SGD_SM3);
}

}  // namespace
}  // namespace token::skf
