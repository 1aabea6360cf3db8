/*
 * Checks STLUtil in both directions, from text to containers and back, then its searches, its map
 * helpers and the property file pair. Small cases fix exact results, including the skipped and
 * empty pieces, and a large round trip then shows that joining and splitting agree on data with
 * awkward bytes. Output containers often start with a "stale" entry or the previous call's result,
 * which exposes a parse that does not clear them. File tests work in the folder of STLUtilFile and
 * compare raw bytes or what LoadProp returns.
 */
#include "qlcrypt/config/stl_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

namespace {

using namespace std::string_literals;
using testing_support::readFile;
using testing_support::writeFile;
using testing_support::TempDir;

struct SplitCase {
  std::string text;
  std::string sep;
  StringList pieces;
};

TEST(STLUtil, SplitIntoList) {
  // A text with n separators gives n + 1 pieces: "a<>b<><>c" has three and gives four. Matches do
  // not overlap: in "aaa" the "aa" at 0 is used up and the search goes on at 2, leaving "" and
  // "a".
  const SplitCase cases[] = {
      {"a,b,", ",", {"a", "b", ""}},
      {"", ",", {""}},
      {"abc", ",", {"abc"}},
      {",", ",", {"", ""}},
      {"a<>b<><>c", "<>", {"a", "b", "", "c"}},
      {"aaa", "aa", {"", "a"}},
      {"\xd6\xd0\0,\xff"s, ",", {"\xd6\xd0\0"s, "\xff"}},
      {"a,b", "", {"a,b"}},  // an empty separator cuts nowhere
  };
  for (const SplitCase &c : cases) {
    StringList out{"stale"};
    STLUtil::ParseString(c.text, c.sep, out);
    // Text and separator are added to the failure message, since all cases share this one check.
    EXPECT_EQ(out, c.pieces) << c.text << " / " << c.sep;
  }
}

TEST(STLUtil, SplitIntoMapSkipsPiecesAndLastWins) {
  StringMap m{{"stale", "x"}};
  // Dropped are the empty piece in ";;", "c" for its missing "=", and "#d=4" as a comment. Only
  // the first "=" splits, so e keeps "5=6".
  STLUtil::ParseString("a=1;;b=2;c;#d=4;e=5=6", m, ";");
  EXPECT_EQ(m, (StringMap{{"a", "1"}, {"b", "2"}, {"e", "5=6"}}));
  // z is set to 1 and then to 3, and the later value stays. Blanks remain part of key and value,
  // and "=e" gives an empty key.
  STLUtil::ParseString("z=1;;x=2;z=3; k = v ;=e", m, ";");
  EXPECT_EQ(m, (StringMap{{"", "e"}, {" k ", " v "}, {"x", "2"}, {"z", "3"}}));
  STLUtil::ParseString("a=1\nb=2\r\nc=3", m, "\r\n");  // a lone "\n" does not cut
  EXPECT_EQ(m, (StringMap{{"a", "1\nb=2"}, {"c", "3"}}));
}

TEST(STLUtil, SplitTablesAndRecords) {
  StringTable t{{"stale"}};
  // Neither the blank row nor the empty piece after the last terminator adds a row, so joining the
  // result gives the text without its blank line.
  STLUtil::ParseString("x|y\r\n\r\nz\r\n", t, "|", "\r\n");
  EXPECT_EQ(t, (StringTable{{"x", "y"}, {"z"}}));
  EXPECT_EQ(STLUtil::ToString(t, "|", "\r\n"), "x|y\r\nz\r\n");
  EXPECT_EQ(STLUtil::ToString(StringTable{}, "|", "\r\n"), "");

  StringMapList l{{{"stale", "x"}}};
  // "nothing" is not an empty piece, so it adds a record with no pairs, while the blank one adds
  // none. The last record needs no terminator.
  STLUtil::ParseString("a=1|b=2\r\nnothing\r\n\r\nc=3", l, "|", "\r\n");
  EXPECT_EQ(l, (StringMapList{{{"a", "1"}, {"b", "2"}}, {}, {{"c", "3"}}}));
}

TEST(STLUtil, HeaderForms) {
  StringMapList l;
  StringMap h;
  const std::string text = STLUtil::ToString(StringMapList{{{"a", "1"}, {"b", "2"}}},
                                             StringMap{{"v", "1"}}, "|", "\r\n");
  EXPECT_EQ(text, "#v=1\r\na=1|b=2\r\n");
  STLUtil::ParseString(text, l, h, "|", "\r\n");
  EXPECT_EQ(h, (StringMap{{"v", "1"}}));
  EXPECT_EQ(l, (StringMapList{{{"a", "1"}, {"b", "2"}}}));

  // The header is never closed, so both outputs must end up empty although the call above had
  // filled them.
  STLUtil::ParseString("#v=1", l, h, "|", "\r\n");
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(h.empty());
  // A "#" after the first record opens no header. Its piece still adds a record, but the pair is
  // skipped as a comment, which leaves that record empty.
  STLUtil::ParseString("a=1\r\n#b=2\r\n", l, h, "|", "\r\n");
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(l, (StringMapList{{{"a", "1"}}, {}}));
  EXPECT_EQ(STLUtil::ToString(StringMapList{{{"a", "1"}}}, StringMap{}, "|", "\r\n"), "a=1\r\n");

  StringTable t;
  StringList th{"stale"};
  // The table form differs from the map form: an unclosed header is kept as a row, "#" included.
  STLUtil::ParseString("#v", t, th, "|", "\r\n");
  EXPECT_EQ(t, (StringTable{{"#v"}}));
  EXPECT_TRUE(th.empty());
  STLUtil::ParseString("#h1|h2\r\nx|y\r\n", t, th, "|", "\r\n");
  EXPECT_EQ(th, (StringList{"h1", "h2"}));
  EXPECT_EQ(t, (StringTable{{"x", "y"}}));
  // With no header in the text, h1 and h2 from the call above must be cleared.
  STLUtil::ParseString("x|y\r\n", t, th, "|", "\r\n");
  EXPECT_TRUE(th.empty());
  EXPECT_EQ(t, (StringTable{{"x", "y"}}));
}

TEST(STLUtil, GetSplitPart) {
  EXPECT_EQ(STLUtil::GetSplitPart("a,b,c", 2, ","), "c");
  EXPECT_EQ(STLUtil::GetSplitPart("a,b,c", 0, ","), "a");
  // Three pieces have the indexes 0 to 2. An index outside them gives empty text, which a caller
  // cannot tell from a piece that is empty.
  EXPECT_EQ(STLUtil::GetSplitPart("a,b,c", 3, ","), "");
  EXPECT_EQ(STLUtil::GetSplitPart("a,b,c", -1, ","), "");
  EXPECT_EQ(STLUtil::GetSplitPart("a::b", 1, "::"), "b");
  EXPECT_EQ(STLUtil::GetSplitPart("", 0, ","), "");
}

TEST(STLUtil, JoinListsAndMaps) {
  EXPECT_EQ(STLUtil::ToString(StringList{"a", "", "b"}, ",", false), "a,,b");
  EXPECT_EQ(STLUtil::ToString(StringList{"a", "b"}, "<>", true), "a<>b<>");
  // A trailing separator is written even with nothing before it.
  EXPECT_EQ(STLUtil::ToString(StringList{}, ",", true), ",");
  EXPECT_EQ(STLUtil::ToString(StringList{}, ",", false), "");
  // The map is listed with b first, but the text follows key order.
  EXPECT_EQ(STLUtil::ToString(StringMap{{"b", "2"}, {"a", "1"}}, ";", false), "a=1;b=2");
  EXPECT_EQ(STLUtil::ToString(StringMap{{"a", "1"}}, ";", true), "a=1;");
  EXPECT_EQ(STLUtil::ToString(StringMap{}, ";", true), ";");
}

// Contents avoid the separators, "=" in keys, leading ";"/"#" and empty rows,
// as the join and split pairs require; they span many buffer blocks.
TEST(STLUtil, JoinSplitRoundTrips) {
  StringList list;
  StringMap map;
  StringTable table;
  StringMapList records;
  for (int i = 0; i < 4000; ++i) {
    // The value ends in a zero byte, a non-ASCII byte and "=", so the round trip breaks if a
    // length is lost or a pair is split at a later "=".
    std::string v = "\xd6\xd0" + std::to_string(i) + "\0\xff="s;
    // Every seventh item, starting with the first, is empty: a list must keep its empty items,
    // unlike tables and maps, which drop empty pieces.
    list.push_back(i % 7 ? v : "");
    map["k\xb0" + std::to_string(i)] = v;
    // An empty field inside a row is kept; only a wholly empty row would be lost.
    table.push_back({v, "", std::to_string(i)});
    records.push_back({{"id", std::to_string(i)}, {"v", v}, {"e", ""}});
  }
  StringMap header{{"ver", "2"}, {"n", "4000"}};
  StringList tableHeader{"c1", "c2", "c3"};

  StringList list2;
  // No trailing separator here, as it would come back as an extra empty item: 4001 instead of
  // 4000.
  STLUtil::ParseString(STLUtil::ToString(list, "|", false), "|", list2);
  EXPECT_EQ(list2, list);
  StringMap map2;
  // A trailing separator does no harm to a map, whose split skips the empty last piece.
  STLUtil::ParseString(STLUtil::ToString(map, "\r\n", true), map2, "\r\n");
  EXPECT_EQ(map2, map);
  StringTable table2;
  STLUtil::ParseString(STLUtil::ToString(table, "\t", "\r\n"), table2, "\t", "\r\n");
  EXPECT_EQ(table2, table);
  StringMapList records2;
  STLUtil::ParseString(STLUtil::ToString(records, "|", "\r\n"), records2, "|", "\r\n");
  EXPECT_EQ(records2, records);
  StringMap header2;
  // records2 still holds the earlier result and must be replaced, not extended to 8000 records.
  STLUtil::ParseString(STLUtil::ToString(records, header, "|", "\n"), records2, header2, "|", "\n");
  EXPECT_EQ(records2, records);
  EXPECT_EQ(header2, header);
  StringList tableHeader2;
  StringTable withHeader = table;
  // No ToString overload takes a table header, so the line "#c1,c2,c3" and its terminator are put
  // in front by hand.
  std::string tableText = "#" + STLUtil::ToString(tableHeader, ",", false) + "\n" +
                          STLUtil::ToString(withHeader, ",", "\n");
  STLUtil::ParseString(tableText, table2, tableHeader2, ",", "\n");
  EXPECT_EQ(table2, table);
  EXPECT_EQ(tableHeader2, tableHeader);
}

TEST(STLUtil, IndexOfAndCount) {
  EXPECT_EQ(STLUtil::IndexOf(StringList{"a", "b", "b"}, "b"), 1);
  EXPECT_EQ(STLUtil::IndexOf(StringList{"a"}, "z"), -1);
  EXPECT_EQ(STLUtil::IndexOf(StringList{}, ""), -1);

  // "A123", "12" and "B12" all contain "12", which makes three matches, but only one is equal to
  // it. The second record lacks "n" on purpose.
  StringMapList l{{{"n", "A123"}}, {{"other", "x"}}, {{"n", "12"}}, {{"n", "B12"}}};
  EXPECT_EQ(STLUtil::IndexOf(l, "n", "12", false), 0);
  // On its way to index 2 this search passes l[1] and gives it an empty "n"; the search above
  // stopped at 0 and left it alone.
  EXPECT_EQ(STLUtil::IndexOf(l, "n", "12", true), 2);
  EXPECT_EQ(STLUtil::IndexOf(l, "n", "99", false), -1);
  EXPECT_EQ(STLUtil::Count(l, "n", "12", false), 3);
  EXPECT_EQ(STLUtil::Count(l, "n", "12", true), 1);
  EXPECT_EQ(STLUtil::IndexOf(l, "n", "", false), 0);
  EXPECT_EQ(STLUtil::IndexOf(l, "n", "", true), 1);  // the record lacking "n" holds it empty
  EXPECT_EQ(l[1], (StringMap{{"n", ""}, {"other", "x"}}));
  // No record has "new". Each gains it with an empty value while being counted, so the exact
  // search for "" matches all four.
  EXPECT_EQ(STLUtil::Count(l, "new", "", true), 4);
  // An empty value matches any record, but here there is none to match.
  StringMapList none;
  EXPECT_EQ(STLUtil::IndexOf(none, "n", "", false), -1);
}

TEST(STLUtil, MapQueries) {
  const StringMap m{{"b", "1"}, {"a", "1"}, {"c", "2"}};
  // Both a and b hold "1"; a is returned for its place in key order, although b is listed first.
  EXPECT_EQ(STLUtil::GetKey(m, "1"), "a");
  EXPECT_EQ(STLUtil::GetKey(m, "9"), "");
  EXPECT_EQ(STLUtil::GetValue(m, "c"), "2");
  EXPECT_EQ(STLUtil::GetValue(m, "z"), "");

  StringMap target{{"a", "old"}, {"t", "t"}};
  // a is overwritten, b and c are added, and t stays because the source lacks it.
  STLUtil::AddProperty(target, m);
  EXPECT_EQ(target, (StringMap{{"a", "1"}, {"b", "1"}, {"c", "2"}, {"t", "t"}}));
  STLUtil::AddProperty(target, target);
  EXPECT_EQ(target.size(), 4u);

  // "A" sorts before "a": the entry of "a" comes later and wins.
  EXPECT_EQ(STLUtil::UpperCase(StringMap{{"a", "low"}, {"A", "up"}, {"k\xd6\xd0", "g"}}),
            (StringMap{{"A", "low"}, {"K\xd6\xd0", "g"}}));
}

class STLUtilFile : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(STLUtilFile, SavePropThenLoadProp) {
  const StringMap m{{"a", "1"}, {"b", "2"}};
  ASSERT_TRUE(STLUtil::SaveProp(dir.file("p.txt"), m));
  // The last entry has no line end, unlike in a file written by TProperties::Save.
  EXPECT_EQ(readFile(dir.file("p.txt")), "a=1\r\nb=2");
  StringMap back{{"stale", "x"}};
  ASSERT_TRUE(STLUtil::LoadProp(dir.file("p.txt"), back, false));
  EXPECT_EQ(back, m);
  // An empty map is a valid save and must replace the two entries with an empty file.
  ASSERT_TRUE(STLUtil::SaveProp(dir.file("p.txt"), StringMap{}));
  EXPECT_EQ(readFile(dir.file("p.txt")), "");
}

TEST_F(STLUtilFile, LoadPropSkipsLinesAndKeepsZeroBytes) {
  // The comment, blank and "nokey" lines are skipped without failing the load, whereas TProperties
  // rejects a line without "=". The zero byte belongs to a's value, and the lone "\n" does not
  // cut, so "c=2" ends up inside b's value.
  writeFile(dir.file("p.txt"), ";c\r\n#d=1\r\n\r\nnokey\r\na=\0x\r\nb=1\nc=2\r\n"s);
  StringMap m;
  ASSERT_TRUE(STLUtil::LoadProp(dir.file("p.txt"), m, false));
  EXPECT_EQ(m, (StringMap{{"a", "\0x"s}, {"b", "1\nc=2"}}));
}

TEST_F(STLUtilFile, LoadPropCreateFlag) {
  StringMap m{{"keep", "1"}};
  EXPECT_FALSE(STLUtil::LoadProp(dir.file("missing"), m, false));
  EXPECT_EQ(m, (StringMap{{"keep", "1"}}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));

  // The created file is empty and the load succeeds, so this time the old entry goes.
  ASSERT_TRUE(STLUtil::LoadProp(dir.file("missing"), m, true));
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(std::filesystem::file_size(dir.file("missing")), 0u);

  writeFile(dir.file("old"), "x=1\r\ny=2");
  ASSERT_TRUE(STLUtil::LoadProp(dir.file("old"), m, true));
  EXPECT_EQ(m, (StringMap{{"x", "1"}, {"y", "2"}}));
  EXPECT_EQ(readFile(dir.file("old")), "x=1\r\ny=2");

  // Refilled because the loads above replaced the content; both failing calls below must leave
  // this entry alone.
  m = {{"keep", "1"}};
  EXPECT_FALSE(STLUtil::LoadProp(dir.path(), m, false));  // a folder cannot be read
  // The flag creates a file but not the folders above it.
  EXPECT_FALSE(STLUtil::LoadProp(dir.file("no/such/f"), m, true));
  EXPECT_EQ(m, (StringMap{{"keep", "1"}}));
}

// A map that the "\r\n" line layout cannot carry is refused (false, old
// file kept) rather than written so that it loads as other entries.
TEST_F(STLUtilFile, SavePropRefusesWhatWouldNotReadBack) {
  struct Case {
    const char *name;
    std::string key, value;
    bool saved;
  };
  // Each refused case would load as something else: value "x\r\nb=2" as k = "x" plus a new entry
  // b, and key "a=b" as key "a" with value "b=c".
  const Case cases[] = {
      {"CrLfInValue", "k", "x\r\nb=2", false},
      {"CrLfInKey", "a\r\nb", "c", false},
      {"EqualsInKey", "a=b", "c", false},
      {"KeyStartingWithSemicolon", ";k", "v", false},
      {"KeyStartingWithHash", "#k", "v", false},
      {"LoneLineBreakBytes", "\nk\r", "\rv\n", true},
      {"EqualsAndZeroInValue", "k", "=x\0y"s, true},
      {"ZeroInKey", "k\0x"s, "1", true},  // LoadProp reads zero bytes too
      {"EmptyKeyAndValue", "", "", true},
  };
  const std::string path = dir.file("p.txt");
  const StringMap old{{"old", "1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, "old=1");
    // Two plain entries go with each case, so one bad entry is seen to stop the whole map. z is
    // last in key order, so a saved file ends in a lone "\r" that must stay part of its value.
    const StringMap m{{"a", "1"}, {c.key, c.value}, {"z", "2\r"}};
    EXPECT_EQ(STLUtil::SaveProp(path, m), c.saved);
    StringMap back;
    // The file has to load after a refusal too, since it then still holds the old entry.
    ASSERT_TRUE(STLUtil::LoadProp(path, back, false));
    EXPECT_EQ(back, c.saved ? m : old);
  }
}

TEST_F(STLUtilFile, SavePropFailureKeepsOldFile) {
  writeFile(dir.file("plain"), "x");
  // "plain" is a file used where a folder is needed, and the next target is itself a folder;
  // neither can be written.
  EXPECT_FALSE(STLUtil::SaveProp(dir.file("plain/p.txt"), {{"a", "1"}}));
  EXPECT_FALSE(STLUtil::SaveProp(dir.path(), {{"a", "1"}}));
  EXPECT_EQ(readFile(dir.file("plain")), "x");
}

// A save that dies or fails at any point (the file size limit among them)
// leaves the old file or the new one, whole, and a failure says so.
TEST_F(STLUtilFile, SavePropFaultsLeaveOldOrNewFile) {
  const std::string path = dir.file("p.txt");
  StringMap map;
  // Makes some 54,000 bytes against 5 for the old content, so a file cut off part way cannot pass
  // for either.
  for (int i = 0; i < 2000; ++i) map["k" + std::to_string(i)] = std::string(20, 'v');
  testing_support::Store store;
  store.writeOld = [&] { writeFile(path, "old=1"); };
  // Returns SaveProp's own result, which has to be false whenever the new content did not get into
  // place.
  store.writeNew = [&] { return STLUtil::SaveProp(path, map); };
  store.read = [&] { return readFile(path); };
  store.file = path;
  testing_support::checkStoreFaults(store);
}

}  // namespace
