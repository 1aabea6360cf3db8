/*
 * Checks that TIni reads line-based sections of key=value entries leniently, writes them back in
 * one normal form and keeps repeated keys. The load table compares ToString after LoadFromStream,
 * so it covers reading and writing at once. Most other tests begin with one shared document and
 * show which calls create a missing section and how replaced, appended and copied entries behave.
 * A large generated text is also loaded, written and loaded again.
 */
#include "qlcrypt/config/ini.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

struct LoadCase {
  const char *name;
  std::string text;
  std::string serialised;  // ToString() after LoadFromStream(text)
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class TIniLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(TIniLoad, ParsesAndSerialises) {
  TIni ini;
  ini.LoadFromStream(GetParam().text);
  EXPECT_EQ(ini.ToString(), GetParam().serialised);
}

// A header must end in "]" once trimmed, so "[S] ;note" opens nothing and the k=v after it is
// dropped; the same form inside an open section becomes an entry with an empty value. Trimming
// removes spaces but not tabs, which is why "\t;t" is a key and not a comment. From "k=v \r " the
// outer space, one "\r" and the space before it go, while "k=v\r\r" keeps one "\r".
INSTANTIATE_TEST_SUITE_P(
    Cases, TIniLoad,
    testing::Values(
        LoadCase{"LinesBeforeFirstHeaderDropped", "a=1\n[S]\nk = v \r\n", "[S]\r\nk=v\r\n"},
        LoadCase{"CommentsAndBlankLinesSkipped", "[S]\r\n;c\r\n#c\r\n\r\nk=v=w\r\n",
                 "[S]\r\nk=v=w\r\n"},
        LoadCase{"LineWithoutEqualsIsKey", "[S]\nflag\n", "[S]\r\nflag=\r\n"},
        LoadCase{"HeaderAndEntryTrimmed", "[ S ]\n x = 1 \n", "[S]\r\nx=1\r\n"},
        LoadCase{"RepeatedHeadersMergeEmptyHeaderNoSection", "[S]\nk=1\n[T]\n[S]\nk=2\n",
                 "[S]\r\nk=1\r\nk=2\r\n"},
        LoadCase{"TabIsNotTrimmed", "[S]\nk=\tv\n", "[S]\r\nk=\tv\r\n"},
        LoadCase{"HeaderWithTrailingTextIsNoHeader", "[S] ;note\nk=v\n", ""},
        LoadCase{"TrailingTextHeaderLineIsEntry", "[S]\n[T] ;c\n", "[S]\r\n[T] ;c=\r\n"},
        LoadCase{"SectionsInByteOrder", "[b]\nx=1\n[a]\ny=2", "[a]\r\ny=2\r\n[b]\r\nx=1\r\n"},
        LoadCase{"OnlyOneCarriageReturnRemoved", "[S]\nk=v\r\r\n", "[S]\r\nk=v\r\r\n"},
        LoadCase{"SpaceBeforeCarriageReturnTrimmed", "[S]\nk=v \r \n", "[S]\r\nk=v\r\n"},
        LoadCase{"EmptyHeaderNamesDropLines", "[]\nk=v\n[  ]\nx=y\n[S]\nz=1\n", "[S]\r\nz=1\r\n"},
        LoadCase{"CommentOnlyAtLineStart", "[S]\n  ;c\nk=v ;c\nh=#1\n\t;t\n",
                 "[S]\r\nk=v ;c\r\nh=#1\r\n\t;t=\r\n"},
        LoadCase{"EmptyKeyAndBracketsInName", "[[a]]\n=v\n", "[[a]]\r\n=v\r\n"},
        LoadCase{"ByteUppercaseSortsFirst", "[b]\nk=1\n[B]\nk=2\n[\xb0\xa1]\nk=3\n",
                 "[B]\r\nk=2\r\n[b]\r\nk=1\r\n[\xb0\xa1]\r\nk=3\r\n"},
        LoadCase{"GbkZeroAndBinaryBytesPassThrough",
                 "[\xd6\xd0\xce\xc4]\n\xc3\xfb=\xd0\xde\x00\x01\xff\x80\n"s,
                 "[\xd6\xd0\xce\xc4]\r\n\xc3\xfb=\xd0\xde\x00\x01\xff\x80\r\n"s},
        LoadCase{"EmptyText", "", ""},
        LoadCase{"NoFinalLineEnd", "[S]\nk=v", "[S]\r\nk=v\r\n"}),
    [](const testing::TestParamInfo<LoadCase> &p) { return std::string(p.param.name); });

class TIniDoc : public testing::Test {
 protected:
  // k occurs twice and x is the value of both v and j, so lookups by key and by value each have
  // two candidates.
  void SetUp() override { ini.LoadFromStream("[S]\nk=1\nv=x\nj=x\nk=2\n[T]\na=b\n"); }
  TIni ini;
};

TEST_F(TIniDoc, DuplicateKeysFirstForSearchLastForMap) {
  EXPECT_EQ(ini.GetProperty("S", "k"), "1");
  EXPECT_EQ(ini["S"].at("k"), "2");
  EXPECT_EQ(ini.ListKey("S"), (StringList{"k", "v", "j", "k"}));
  EXPECT_EQ(ini.GetSection("S").size(), 4u);
  // v stands before j in the text although j sorts first, so the search follows entry order.
  EXPECT_EQ(ini.GetKey("S", "x"), "v");
  EXPECT_EQ(ini.GetKey("S", "nope"), "");
  EXPECT_TRUE(ini.ContainsKey("S", "j"));
  EXPECT_FALSE(ini.ContainsKey("S", "J"));
}

TEST_F(TIniDoc, LookupsOfAbsentSectionsCreateNothing) {
  EXPECT_EQ(ini.GetProperty("X", "k"), "");
  EXPECT_FALSE(ini.ContainsKey("X", "k"));
  EXPECT_EQ(ini.GetKey("X", "1"), "");
  EXPECT_EQ(ini.GetSize(), 2);
}

// ListKey, operator[] and GetSection each add the section they are asked for, which takes the size
// from 2 to 5. X is then written as a bare header, though a header without entries creates no
// section when loaded.
TEST_F(TIniDoc, AccessorsCreateAbsentSectionEmpty) {
  EXPECT_TRUE(ini.ListKey("X").empty());
  EXPECT_EQ(ini.ListSection(), (StringList{"S", "T", "X"}));
  EXPECT_EQ(ini.ToString(), "[S]\r\nk=1\r\nv=x\r\nj=x\r\nk=2\r\n[T]\r\na=b\r\n[X]\r\n");
  EXPECT_TRUE(ini["Y"].empty());
  EXPECT_TRUE(ini.GetSection("Z").empty());
  EXPECT_EQ(ini.GetSize(), 5);
}

TEST_F(TIniDoc, SectionNameByIndex) {
  EXPECT_EQ(ini.GetSectionName(-5), "S");
  EXPECT_EQ(ini.GetSectionName(0), "S");
  EXPECT_EQ(ini.GetSectionName(1), "T");
  EXPECT_EQ(ini.GetSectionName(ini.GetSize()), "");
  EXPECT_EQ(TIni().GetSectionName(0), "");
  EXPECT_EQ(TIni().GetSectionName(-1), "");
}

TEST_F(TIniDoc, WritePropertyReplacesFirstOrAppendsUntrimmed) {
  ini.WriteProperty("S", "k", "9");
  ini.WriteProperty("S", " k ", "v");
  ini.WriteProperty("N", "a", " b ");
  EXPECT_EQ(ini.ListKey("S"), (StringList{"k", "v", "j", "k", " k "}));
  EXPECT_EQ(ini.GetProperty("S", "k"), "9");
  // The map view takes the last k, which the write to the first one left at 2.
  EXPECT_EQ(ini["S"].at("k"), "2");
  EXPECT_EQ(ini.GetProperty("S", " k "), "v");
  EXPECT_EQ(ini.GetProperty("N", "a"), " b ");
}

TEST_F(TIniDoc, AddSectionMergesAndKeepsNameAsGiven) {
  // Lines are split and trimmed like loaded text, so " =x" gives an empty key, but the section
  // name is not trimmed: " T " is a section of its own and sorts before S.
  ini.AddSection("T", {"c = d", "e", " =x"});
  ini.AddSection(" T ", {"z"});
  EXPECT_EQ(ini.GetSection("T"), (StringPairList{{"a", "b"}, {"c", "d"}, {"e", ""}, {"", "x"}}));
  EXPECT_EQ(ini.ListSection(), (StringList{" T ", "S", "T"}));
}

TEST_F(TIniDoc, LoadReplacesAndClearEmpties) {
  ini.LoadFromStream("[U]\nq=1\n");
  EXPECT_EQ(ini.ToString(), "[U]\r\nq=1\r\n");
  ini.Clear();
  EXPECT_EQ(ini.GetSize(), 0);
  EXPECT_EQ(ini.ToString(), "");
}

TEST_F(TIniDoc, CopiesAreDeep) {
  TIni copy(ini);
  TIni assigned;
  assigned.WriteProperty("old", "k", "v");
  assigned = ini;
  ini.WriteProperty("S", "k", "changed");
  EXPECT_EQ(copy.GetProperty("S", "k"), "1");
  EXPECT_EQ(assigned.GetProperty("S", "k"), "1");
  // Two sections, not three: the assignment dropped the section old.
  EXPECT_EQ(assigned.GetSize(), 2);
  TIni &self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetProperty("T", "a"), "b");
}

TEST(TIni, DestroyedThroughBasePointer) {
  struct Derived : TIni {
    explicit Derived(bool *flag) : flag_(flag) {}
    // The override compiles only if TIni's destructor is virtual, and the delete through a TIni
    // pointer below relies on that to run this one.
    ~Derived() override { *flag_ = true; }
    bool *flag_;
  };
  bool destroyed = false;
  TIni *p = new Derived(&destroyed);
  delete p;
  EXPECT_TRUE(destroyed);
}

TEST(TIni, LargeDocumentRoundTripsAndLongLinePasses) {
  std::string longValue(1 << 20, 'x');
  longValue[1000] = '\0';
  longValue[2000] = '\xd0';
  std::string text;
  for (int s = 0; s < 300; ++s) {
    text += "; comment\r\n[sec" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) text += "key" + std::to_string(k) + " = v" + std::to_string(s * k) + "\r\n";
  }
  text += "[long]\r\nk=" + longValue + "\r\n";
  TIni ini;
  ini.LoadFromStream(text);
  EXPECT_EQ(ini.GetSize(), 301);
  EXPECT_EQ(ini.GetProperty("sec299", "key19"), "v" + std::to_string(299 * 19));
  EXPECT_EQ(ini.GetProperty("long", "k"), longValue);
  TIni again;
  again.LoadFromStream(ini.ToString());
  // Compared with the first output and not with text, since the round trip drops comments and the
  // spaces around "=" and puts sections in byte order, sec10 before sec2.
  EXPECT_EQ(again.ToString(), ini.ToString());
}

}  // namespace
