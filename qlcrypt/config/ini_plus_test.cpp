/*
 * Pins down how TIniPlus turns text into sections of records and back, and how its accessors treat
 * indexes and sections that do not exist. A table of texts runs through LoadStream and is judged
 * by what ToStream then writes, so parser and writer are checked together. Values holding line
 * breaks get a round trip of their own. The index and copy tests start from a small two-section
 * document that is loaded afresh before each of them.
 */
#include "qlcrypt/config/ini_plus.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// R is created last yet written first, and a=1 comes before b=2, because sections and fields sit
// in maps ordered by key. The empty record still takes a line, hence the second "\r\n" at the end.
TEST(TIniPlus, RecordLinesEndWithFieldSeparator) {
  TIniPlus d;
  d["S"].push_back({{"b", "2"}, {"a", "1"}});
  d["S"].push_back({});
  d["R"];
  EXPECT_EQ(d.ToStream(), "[R]\r\n[S]\r\na=1 ;b=2 ;\r\n\r\n");
  EXPECT_EQ(TIniPlus().ToStream(), "");
}

struct LoadCase {
  const char *name;
  std::string text;
  bool restore;
  std::string serialised;  // ToStream() after LoadStream
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages
// instead of the raw struct.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class TIniPlusLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(TIniPlusLoad, ParsesAndSerialises) {
  TIniPlus d;
  d.LoadStream(GetParam().text, GetParam().restore);
  EXPECT_EQ(d.ToStream(), GetParam().serialised);
}

// In CommentsAndBadPiecesSkipped the record line loses its outer spaces and is cut at " ;" into
// a=1, #b=2, ;c=3, d, e=4=5 and " a=6". The second and third start like comments and d has no "=",
// so three fields remain; " a=6" keeps its space, which makes it a separate key that sorts before
// a. The zero-byte case needs the s suffix, as a plain literal converted to std::string would stop
// at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, TIniPlusLoad,
    testing::Values(
        LoadCase{"TwoRecords", "[S]\r\na=1 ;b=2 ;\r\nc=3 ;\r\n", false,
                 "[S]\r\na=1 ;b=2 ;\r\nc=3 ;\r\n"},
        LoadCase{"HeaderNameNotTrimmed", "[ S ]\r\na=1 ;\r\n", false, "[ S ]\r\na=1 ;\r\n"},
        LoadCase{"LaterHeaderReplacesEarlier", "[S]\r\na=1 ;\r\n[T]\r\nt=1 ;\r\n[S]\r\nb=2 ;\r\n",
                 false, "[S]\r\nb=2 ;\r\n[T]\r\nt=1 ;\r\n"},
        LoadCase{"EmptyLaterHeaderKeepsEarlierAtEnd", "[S]\r\na=1 ;\r\n[S]\r\n", false,
                 "[S]\r\na=1 ;\r\n"},
        LoadCase{"EmptyHeaderBeforeAnotherCreatesSection", "[S]\r\n[T]\r\nt=1 ;\r\n", false,
                 "[S]\r\n[T]\r\nt=1 ;\r\n"},
        LoadCase{"RecordsAboveFirstHeaderGoToIt", "a=1 ;\r\n[S]\r\nb=2 ;\r\n", false,
                 "[S]\r\na=1 ;\r\nb=2 ;\r\n"},
        LoadCase{"NoHeaderNoSection", "a=1 ;\r\n", false, ""},
        LoadCase{"CommentsAndBadPiecesSkipped",
                 "[S]\r\n;x\r\n#y\r\n  a=1 ;#b=2 ;;c=3 ;d ;e=4=5 ; a=6 ;  \r\n", false,
                 "[S]\r\n a=6 ;a=1 ;e=4=5 ;\r\n"},
        LoadCase{"LineWithoutFieldsIsEmptyRecord", "[S]\r\nxyz\r\n", false, "[S]\r\n\r\n"},
        LoadCase{"SurroundingBlankLinesTrimmed", "\r\n \r\n[S]\r\na=1 ;\r\n\r\n  \r\n", false,
                 "[S]\r\na=1 ;\r\n"},
        LoadCase{"LoneLineFeedIsNoLineEnd", "[S]\na=1 ;\r\n", false, ""},
        LoadCase{"BreakInValueSplitsWithoutFlag", "[S]\r\nk=x\r\ny ;\r\n", false,
                 "[S]\r\nk=x ;\r\n\r\n"},
        LoadCase{"BreakInValueKeptWithFlag", "[S]\r\nk=x\r\ny ;\r\n", true, "[S]\r\nk=x\r\ny ;\r\n"},
        LoadCase{"BreakBeforeHeaderIsLineEnd", "[S]\r\nk=x\r\n[T]\r\nt=1 ;\r\n", true,
                 "[S]\r\nk=x ;\r\n[T]\r\nt=1 ;\r\n"},
        LoadCase{"GbkZeroBytesPassThrough", "[\xd6\xd0]\r\n\xc3\xfb=\xd0\x00\xde ;\r\n"s, true,
                 "[\xd6\xd0]\r\n\xc3\xfb=\xd0\x00\xde ;\r\n"s}),
    [](const testing::TestParamInfo<LoadCase> &p) { return std::string(p.param.name); });

// Values holding line breaks come back whole when loaded with the flag set.
TEST(TIniPlus, LineBreaksInValuesRoundTrip) {
  TIniPlus d;
  const StringList values = {"x\r\ny", "a\r\n\r\nb", "tail\r\nz", "\r\nlead", "one\rtwo",
                             "lf\nonly", "plain", std::string(1 << 20, 'L') + "\r\n\xd6\xd0\0 end"s};
  // Index i equals the number of records already in S, so each call appends and record i holds
  // values[i].
  for (size_t i = 0; i < values.size(); ++i) d.PutField("S", "f", values[i], static_cast<int>(i));
  d.PutField("T", "k", "v\r\nw", 0);
  TIniPlus back;
  back.LoadStream(d.ToStream(), true);
  // Stops on a wrong count, since a break taken for a line end would add records and shift the
  // comparisons below.
  ASSERT_EQ(back.GetSectionSize("S"), static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(back.GetField("S", "f", static_cast<int>(i)), values[i]) << i;
  EXPECT_EQ(back.GetField("T", "k", 0), "v\r\nw");
  EXPECT_EQ(back.ToStream(), d.ToStream());
}

class TIniPlusDoc : public testing::Test {
 protected:
  void SetUp() override { d.LoadStream("[S]\r\na=1 ;b=2 ;\r\nc=3 ;\r\n[T]\r\nt=1 ;\r\n", false); }
  TIniPlus d;
};

TEST_F(TIniPlusDoc, FieldsByIndex) {
  EXPECT_EQ(d.GetField("S", "b", 0), "2");
  EXPECT_EQ(d.GetField("S", "c", 1), "3");
  EXPECT_EQ(d.GetField("S", "c", 0), "");
  EXPECT_EQ(d.GetField("S", "a", 2), "");
  EXPECT_EQ(d.GetField("S", "a", -1), "");
  EXPECT_EQ(d.GetField("X", "a", 0), "");
  EXPECT_EQ(d.size(), 2u);  // GetField creates nothing
  EXPECT_EQ(d["S"][0].size(), 2u);
}

// An index without a record appends right behind the last one and leaves no gap: 5 makes record 2,
// -1 makes record 3, and 3 in the new section N makes record 0.
TEST_F(TIniPlusDoc, PutFieldSetsOrAppends) {
  d.PutField("S", "z", "9", 0);
  d.PutField("S", "a", "new", 5);
  d.PutField("S", "n", "neg", -1);
  d.PutField("N", "k", "v", 3);
  EXPECT_EQ(d.ToStream(),
            "[N]\r\nk=v ;\r\n[S]\r\na=1 ;b=2 ;z=9 ;\r\nc=3 ;\r\na=new ;\r\nn=neg ;\r\n[T]\r\nt=1 ;\r\n");
}

TEST_F(TIniPlusDoc, PutPropertyReplacesOrAppends) {
  // The whole record is swapped, so c=3 is gone rather than merged with r=1.
  d.PutProperty("S", {{"r", "1"}}, 1);
  d.PutProperty("S", {{"q", "2"}}, 2);
  d.PutProperty("N", {{"x", "y"}}, 0);
  EXPECT_EQ(d["S"], (StringMapList{{{"a", "1"}, {"b", "2"}}, {{"r", "1"}}, {{"q", "2"}}}));
  EXPECT_EQ(d["N"], (StringMapList{{{"x", "y"}}}));
}

TEST_F(TIniPlusDoc, GetPropertyCopiesWithOverwrite) {
  StringMap rec{{"a", "old"}, {"keep", "k"}};
  d.GetProperty(rec, "S", 0);
  EXPECT_EQ(rec, (StringMap{{"a", "1"}, {"b", "2"}, {"keep", "k"}}));
  d.GetProperty(rec, "S", 7);
  d.GetProperty(rec, "S", -1);
  d.GetProperty(rec, "X", 0);
  EXPECT_EQ(rec.size(), 3u);
  EXPECT_EQ(d.ListSectionName(), (StringList{"S", "T", "X"}));  // GetProperty created X
  EXPECT_EQ(d.GetSectionSize("Y"), 0);
  EXPECT_EQ(d.size(), 4u);
}

TEST_F(TIniPlusDoc, SetVecPropertyClearAndCopies) {
  TIniPlus copy(d);
  TIniPlus assigned;
  assigned = d;
  d.SetVecProperty("S", {{{"only", "1"}}});
  EXPECT_EQ(d.GetSectionSize("S"), 1);
  EXPECT_EQ(copy.GetSectionSize("S"), 2);
  EXPECT_EQ(assigned.GetField("S", "c", 1), "3");
  // Self-assignment must keep the content; clearing the target before copying would lose it.
  assigned = assigned;
  EXPECT_EQ(assigned.ToStream(), copy.ToStream());
  d.Clear();
  EXPECT_EQ(d.size(), 0u);
  copy.LoadStream("[U]\r\nu=1 ;\r\n", false);
  EXPECT_EQ(copy.ListSectionName(), (StringList{"U"}));
}

}  // namespace
