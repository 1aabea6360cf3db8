/*
 * Checks the block chain mostly with blocks of 2 and 3 bytes, so that a few letters already cross
 * several block borders, and compares both length and text after the appends. Two further cases
 * cover the byte order of the string map and the copying of the exception type.
 */
#include "qlcrypt/text/string_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "qlcrypt/text/containers.h"
#include "qlcrypt/text/exception.h"

namespace {

TEST(TStringBuffer, SmallBlocksKeepOrder) {
  TStringBuffer b(2, 3);
  for (char c : std::string("abcdefg")) b.Append(c);
  EXPECT_EQ(b.GetLength(), 7);
  EXPECT_EQ(b.ToString(), "abcdefg");
  b += std::string("hi");
  b += 'j';
  b.Append(std::string("klmnop"));
  // 16 bytes are the first block, four full growth blocks and 2 bytes in a fifth: 2 + 4 * 3 + 2.
  EXPECT_EQ(b.GetLength(), 16);
  EXPECT_EQ(b.ToString(), "abcdefghijklmnop");
}

TEST(TStringBuffer, FullBlockAllocatesTheNextAtOnce) {
  TStringBuffer b(2, 3);
  b.Append('a');
  b.Append('b');  // the first block is full; the second is already there
  EXPECT_EQ(b.GetLength(), 2);
  EXPECT_EQ(b.ToString(), "ab");
  TStringBuffer c(2, 3);
  c.Append(std::string("abcde"));  // exactly fills the second block too
  // The third block exists but is empty, so the sum is 2 + 3 + 0.
  EXPECT_EQ(c.GetLength(), 5);
  EXPECT_EQ(c.ToString(), "abcde");
}

TEST(TStringBuffer, HoldsZeroBytesAndLongText) {
  TStringBuffer b;
  std::string zeros("a\0b\0", 4);
  b += zeros;
  EXPECT_EQ(b.ToString(), zeros);
  std::string big;
  // Multiplying by an odd number runs through all 256 byte values, so zero and high bytes also
  // cross the block borders.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7);
  b.Append(big);
  EXPECT_EQ(b.GetLength(), 100004);
  EXPECT_EQ(b.ToString(), zeros + big);
  EXPECT_EQ(b.ToString(), zeros + big);  // ToString leaves the buffer as it was
}

TEST(TStringBuffer, EmptyBuffer) {
  TStringBuffer b;
  EXPECT_EQ(b.GetLength(), 0);
  EXPECT_EQ(b.ToString(), "");
}

TEST(TStringBuffer, CopiesOwnTheirBlocks) {
  TStringBuffer a(2, 3);
  a.Append(std::string("hello"));
  TStringBuffer b(4, 4);
  b.Append(std::string("x"));
  // The target starts with other block sizes and content; both must be replaced, and the later
  // appends must stay separate.
  b = a;
  a.Append(std::string(" world"));
  b.Append(std::string("!"));
  EXPECT_EQ(a.ToString(), "hello world");
  EXPECT_EQ(b.ToString(), "hello!");
  TStringBuffer c(a);
  a.Append('.');
  EXPECT_EQ(c.ToString(), "hello world");
  b = b;  // self-assignment keeps the content
  EXPECT_EQ(b.ToString(), "hello!");
}

TEST(SharedTypes, StringMapOrdersUnsignedBytes) {
  StringMap m = {{"b", "1"}, {"\xb0", "2"}, {"B", "3"}, {"ba", "4"}, {"a", "5"}};
  std::string order;
  for (const auto &kv : m) order += kv.second;
  // As a signed char 0xB0 is negative and would come first; the expected order puts it last.
  EXPECT_EQ(order, "35142");  // "B" < "a" < "b" < "ba" < 0xB0
}

TEST(SharedTypes, TExceptionCarriesItsMessage) {
  TException e("\xb4\xed\xce\xf3");
  TException copy(e);
  TException assigned;
  EXPECT_EQ(assigned.GetMessageA(), "");
  assigned = copy;
  EXPECT_EQ(assigned.GetMessageA(), "\xb4\xed\xce\xf3");
}

}  // namespace
