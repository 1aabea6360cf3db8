/*
 * Pins down what TProperties does when it parses text, looks entries up by key, value and
 * position, changes them, is copied, and goes to and from a file. Many results are compared as the
 * text of ToString(), which lists entries in key order and ends each with "\r\n", so one
 * comparison covers keys, values, order and count. In-memory tests start from a new object or from
 * the four entries of TPropertiesDoc, file tests from the folder and document of TPropertiesFile.
 * Tests of refused and interrupted saves write a known old file first, so that reading it back
 * shows which content survived.
 */
#include "qlcrypt/config/properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

namespace {

using namespace std::string_literals;
using testing_support::readFile;
using testing_support::writeFile;
using testing_support::TempDir;

struct LoadCase {
  const char *name;
  // A std::string rather than a C string, so that a case can carry zero bytes and its exact
  // length.
  std::string text;
  bool ok;
  // Empty for a rejected text too: entries parsed before the bad line must not remain.
  std::string serialised;  // ToString() afterwards
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the object's raw bytes.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class TPropertiesLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(TPropertiesLoad, AcceptsOrRejectsWholeText) {
  TProperties p;
  // This entry appears in no expected text: a load replaces the document, and a rejected text
  // leaves it empty rather than as it was.
  p.AddProperty("before", "1");
  const std::string &t = GetParam().text;
  // With the size given, a zero byte is ordinary data; -1 would end the text there.
  EXPECT_EQ(p.LoadFromStream(t.data(), static_cast<int>(t.size())), GetParam().ok);
  EXPECT_EQ(p.ToString(), GetParam().serialised);
}

// Lines may end in "\n" or "\r\n", but a "\r" elsewhere rejects the text: in "a=1\r\r\n" one "\r"
// belongs to the line end and the other is left inside the line. A ";" does not mark a comment
// here, so ";x" fails for want of "=". Of equal keys the first wins, while in STLUtil::ParseString
// the last does.
INSTANTIATE_TEST_SUITE_P(
    Cases, TPropertiesLoad,
    testing::Values(
        LoadCase{"KeyOrderNotTextOrder", "b=2\r\n#note\r\na=1\r\n", true, "a=1\r\nb=2\r\n"},
        LoadCase{"NothingTrimmed", "k = v", true, "k = v\r\n"},
        LoadCase{"NoFinalLineEnd", "a=1\nb=2", true, "a=1\r\nb=2\r\n"},
        LoadCase{"CommentLast", "a=1\n#tail", true, "a=1\r\n"},
        LoadCase{"FirstDuplicateWins", "a=1\nb=2\na=3\n", true, "a=1\r\nb=2\r\n"},
        LoadCase{"SemicolonLineRejects", "a=1\n;x\n", false, ""},
        LoadCase{"SpaceLineRejects", "a=1\n \n", false, ""},
        LoadCase{"EmptyLinesSkipped", "a=1\n\n\r\n", true, "a=1\r\n"},
        LoadCase{"EmptyKeyAndEmptyValue", "=v\nk=\n", true, "=v\r\nk=\r\n"},
        LoadCase{"LaterEqualsInValue", "k=a=b", true, "k=a=b\r\n"},
        LoadCase{"InnerCarriageReturnRejects", "a=1\r\r\n", false, ""},
        LoadCase{"LoneCarriageReturnRejects", "a=1\rb=2\n", false, ""},
        LoadCase{"HashOnlyAtStart", "k=#v\n", true, "k=#v\r\n"},
        LoadCase{"Empty", "", true, ""},
        LoadCase{"ZeroAndGbkBytesWithLength", "\xd6\xd0=\x00\xd0\xde\n"s, true,
                 "\xd6\xd0=\x00\xd0\xde\r\n"s}),
    [](const testing::TestParamInfo<LoadCase> &p) { return std::string(p.param.name); });

// With -1 the text is measured up to its first zero byte: b gets "x", and "c=3" is never seen
// although the string holds it.
TEST(TProperties, LengthMinusOneStopsAtZeroByte) {
  TProperties p;
  const std::string t = "a=1\nb=x\0c\nc=3\n"s;
  EXPECT_TRUE(p.LoadFromStream(t.c_str(), -1));
  EXPECT_EQ(p.ToString(), "a=1\r\nb=x\r\n");
  // A null text of length 0 counts as a valid empty document, so the call succeeds and drops a and
  // b.
  EXPECT_TRUE(p.LoadFromStream(nullptr, 0));
  EXPECT_TRUE(p.IsEmpty());
  p.AddProperty("k", "v");
  // Length -2, and null with a positive length, both fail. The entry added before each call shows
  // that even these failures empty the document.
  EXPECT_FALSE(p.LoadFromStream("a=1", -2));
  EXPECT_TRUE(p.IsEmpty());
  p.AddProperty("k", "v");
  EXPECT_FALSE(p.LoadFromStream(nullptr, 3));
  EXPECT_TRUE(p.IsEmpty());
}

class TPropertiesDoc : public testing::Test {
 protected:
  // The text is out of key order, so positions (a 0, b 1, c 2, d 3) cannot be mistaken for line
  // numbers. A failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    const char *t = "b=2\nc=3\na=1\nd=2\n";
    ASSERT_TRUE(p.LoadFromStream(t, -1));
  }
  TProperties p;
};

TEST_F(TPropertiesDoc, Lookups) {
  EXPECT_EQ(p.GetProperty("a", "def"), "1");
  EXPECT_EQ(p.GetProperty("z", "def"), "def");
  EXPECT_EQ(p["c"], "3");
  EXPECT_EQ(p["z"], "");
  EXPECT_FALSE(p.ContainsKey("z"));  // operator[] inserted nothing
  EXPECT_EQ(p.GetSize(), 4);
  // A string argument searches by value and returns the key; an int argument, used in the next
  // test, is a position.
  EXPECT_EQ(p.GetKey("2"), "b");
  EXPECT_EQ(p.GetKey("9"), "");
}

TEST_F(TPropertiesDoc, PositionsInKeyOrder) {
  EXPECT_EQ(p.GetKey(0), "a");
  EXPECT_EQ(p.GetKey(3), "d");
  // Negative positions are taken as 0, so -7 gives the first key and -1 below the first value.
  EXPECT_EQ(p.GetKey(-7), "a");
  EXPECT_EQ(p.GetProperty(-1), "1");
  EXPECT_EQ(p.GetProperty(1), "2");
  // Four entries end at position 3; from 4 on the result is empty text, not a failure.
  EXPECT_EQ(p.GetKey(4), "");
  EXPECT_EQ(p.GetProperty(4), "");
  EXPECT_EQ(p.IndexOf("c"), 2);
  // A missing key gives the entry count, not -1: 4 here and 0 for the empty document. Passed on to
  // GetKey or GetProperty, that position gives empty text.
  EXPECT_EQ(p.IndexOf("zz"), 4);
  TProperties empty;
  EXPECT_EQ(empty.IndexOf("a"), 0);
  // Taking -1 as 0 still finds nothing, because an empty document has no entry 0.
  EXPECT_EQ(empty.GetKey(-1), "");
  EXPECT_EQ(empty.GetProperty(0), "");
}

TEST_F(TPropertiesDoc, Updates) {
  // AddProperty only adds and ModifyProperty only changes: each returns false and leaves the
  // document alone in the other's case.
  EXPECT_FALSE(p.AddProperty("a", "new"));
  EXPECT_EQ(p["a"], "1");
  EXPECT_TRUE(p.AddProperty("e", "5"));
  EXPECT_FALSE(p.ModifyProperty("zz", "x"));
  EXPECT_FALSE(p.ContainsKey("zz"));
  EXPECT_TRUE(p.ModifyProperty("a", "x"));
  EXPECT_EQ(p["a"], "x");
  p.RemoveProperty("b");
  // Removing an absent key does nothing; the text below still holds the other four entries.
  p.RemoveProperty("absent");
  EXPECT_EQ(p.ToString(), "a=x\r\nc=3\r\nd=2\r\ne=5\r\n");
  p.Clear();
  EXPECT_TRUE(p.IsEmpty());
}

TEST_F(TPropertiesDoc, CopiesAreDeep) {
  TProperties copy(p);
  TProperties assigned;
  // Must be gone after the assignment, which replaces the content instead of merging into it.
  assigned.AddProperty("old", "x");
  assigned = p;
  // Changed only after both copies were made, so shared storage would show up as "changed" in
  // them.
  p.ModifyProperty("a", "changed");
  EXPECT_EQ(copy["a"], "1");
  EXPECT_EQ(assigned["a"], "1");
  EXPECT_FALSE(assigned.ContainsKey("old"));
  TProperties &self = assigned;
  // An assignment that cleared its target before reading the source would leave 0 entries here,
  // not 4.
  assigned = self;
  EXPECT_EQ(assigned.GetSize(), 4);
}

// GoogleTest builds a new fixture object for each test, so neither dir nor p carries over from one
// to the next.
class TPropertiesFile : public testing::Test {
 protected:
  TempDir dir;
  TProperties p;
};

TEST_F(TPropertiesFile, SaveWritesHeaderThenEntries) {
  p.AddProperty("a", "1");
  // The header becomes one "#" line, which Load skips as a comment, so it does not come back as an
  // entry. An empty header writes no line.
  ASSERT_TRUE(p.Save(dir.file("h.prop"), "cfg"));
  EXPECT_EQ(readFile(dir.file("h.prop")), "#cfg\r\na=1\r\n");
  ASSERT_TRUE(p.Save(dir.file("n.prop"), ""));
  EXPECT_EQ(readFile(dir.file("n.prop")), "a=1\r\n");
  TProperties back;
  ASSERT_TRUE(back.Load(dir.file("h.prop"), false));
  EXPECT_EQ(back.ToString(), "a=1\r\n");
}

TEST_F(TPropertiesFile, SaveThenLoadRoundTrip) {
  // Gives a file of more than 100,000 bytes. Each value holds a second "=", as in key.1 with its
  // "value = 7", so only the first one on a line may split it.
  for (int i = 0; i < 5000; ++i)
    p.AddProperty("key." + std::to_string(i), "\xd6\xd0 value = " + std::to_string(i * 7));
  // An empty key and blanks at the edges are legal entries and must survive, because neither side
  // trims.
  p.AddProperty("", "empty key");
  p.AddProperty(" spaced ", " ");
  ASSERT_TRUE(p.Save(dir.file("big.prop"), "\xc5\xe4\xd6\xc3"));
  TProperties back;
  back.AddProperty("stale", "x");
  ASSERT_TRUE(back.Load(dir.file("big.prop"), false));
  EXPECT_EQ(back.ToString(), p.ToString());
}

TEST_F(TPropertiesFile, LoadZeroByteEndsText) {
  // Load stops at the zero byte, so b keeps "2" and c is lost, although the file goes on.
  writeFile(dir.file("z.prop"), "a=1\r\nb=2\0\r\nc=3\r\n"s);
  ASSERT_TRUE(p.Load(dir.file("z.prop"), false));
  EXPECT_EQ(p.ToString(), "a=1\r\nb=2\r\n");
}

TEST_F(TPropertiesFile, MissingFileWithoutCreateKeepsContent) {
  p.AddProperty("k", "v");
  // A file that cannot be opened leaves the entries alone, unlike one that opens but does not
  // parse, which empties the document.
  EXPECT_FALSE(p.Load(dir.file("missing.prop"), false));
  EXPECT_EQ(p["k"], "v");
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.prop")));
}

TEST_F(TPropertiesFile, CreateFlagMakesEmptyFileAndKeepsExisting) {
  p.AddProperty("k", "v");
  // With the flag set, a missing file counts as an empty document: it is created with 0 bytes, the
  // load succeeds and k is dropped.
  ASSERT_TRUE(p.Load(dir.file("new.prop"), true));
  EXPECT_TRUE(p.IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.prop")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("new.prop")), 0u);

  writeFile(dir.file("old.prop"), "x=1\r\n");
  // The flag must not truncate a file that already exists, hence the comparison of its bytes
  // below.
  ASSERT_TRUE(p.Load(dir.file("old.prop"), true));
  EXPECT_EQ(p["x"], "1");
  EXPECT_EQ(readFile(dir.file("old.prop")), "x=1\r\n");
}

TEST_F(TPropertiesFile, MalformedFileEmptiesDocument) {
  writeFile(dir.file("bad.prop"), "a=1\r\nbad\r\n");
  p.AddProperty("k", "v");
  // The second line has no "=", so the load fails; both the earlier k and the already parsed a are
  // gone.
  EXPECT_FALSE(p.Load(dir.file("bad.prop"), false));
  EXPECT_TRUE(p.IsEmpty());
}

TEST_F(TPropertiesFile, UnreadablePathKeepsContent) {
  // A folder opens but cannot be read as a file.
  p.AddProperty("k", "v");
  EXPECT_FALSE(p.Load(dir.path(), false));
  EXPECT_FALSE(p.Load(dir.path(), true));
  EXPECT_EQ(p["k"], "v");
}

TEST_F(TPropertiesFile, SaveToUnwritablePlaceFails) {
  p.AddProperty("a", "1");
  writeFile(dir.file("plain"), "x");
  // "plain" is a file and cannot act as a folder. The next path fails because Save does not create
  // missing folders.
  EXPECT_FALSE(p.Save(dir.file("plain/inner.prop"), ""));
  EXPECT_FALSE(p.Save(dir.file("no/such/folder/f.prop"), "h"));
  EXPECT_FALSE(p.Save(dir.path(), ""));  // a folder is in the way
  EXPECT_EQ(p["a"], "1");
}

// Entries that the line syntax cannot carry are refused as a whole: Save
// returns false and the old file stays, instead of writing a file that loads
// as empty or with other entries. Everything else read back unchanged.
TEST_F(TPropertiesFile, SaveRefusesWhatWouldNotReadBack) {
  struct Case {
    const char *name;
    std::string key, value, header;
    bool saved;
  };
  // Each refused case would load differently: key "a=b" with value "c" gives the line "a=b=c",
  // which reads as key "a" and value "b=c", and "#k=v" would pass for a comment. A "\r" spoils a
  // key or value, but not a header, whose line is skipped.
  const Case cases[] = {
      {"LineFeedInValue", "k", "x\ny", "", false},
      {"CrLfInValue", "k", "x\r\ny", "", false},
      {"CarriageReturnInValue", "k", "x\ry", "", false},
      {"TrailingCarriageReturnInValue", "k", "x\r", "", false},
      {"EqualsInKey", "a=b", "c", "", false},
      {"LineFeedInKey", "a\nb", "c", "", false},
      {"CarriageReturnInKey", "a\rb", "c", "", false},
      {"KeyStartingWithHash", "#k", "v", "", false},
      {"LineFeedInHeader", "k", "v", "one\ntwo", false},
      // Load reads up to the first zero byte.
      {"ZeroInKey", "k\0"s, "1", "", false},
      {"ZeroInValue", "k", "x\0y=2"s, "", false},
      {"ZeroInHeader", "k", "v", "c\0fg"s, false},
      {"EqualsAndHashInValue", "k", "#a=b", "", true},
      {"SemicolonKey", ";k", " v ", "", true},
      {"HashInsideKey", "k#", "v", "", true},
      {"TabAndGbk", "\xd6\xd0\t", "\t\xce\xc4", "", true},
      {"CarriageReturnInHeader", "k", "v", "a\rb", true},
      {"EmptyKeyAndValue", "", "", "h", true},
  };
  const std::string path = dir.file("keep.prop");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, "old=1\r\n");
    TProperties doc;
    doc.AddProperty("a", "1");
    // No case uses the key "a", so this entry always joins the plain one, and a bad entry must
    // stop the whole save rather than be left out.
    doc.AddProperty(c.key, c.value);
    EXPECT_EQ(doc.Save(path, c.header), c.saved);
    TProperties back;
    ASSERT_TRUE(back.Load(path, false));
    EXPECT_EQ(back.ToString(), c.saved ? doc.ToString() : "old=1\r\n");
  }
}

// A save that dies or fails at any point (the file size limit among them)
// leaves the old file or the new one, whole, and a failure says so.
TEST_F(TPropertiesFile, FaultsLeaveOldOrNewFile) {
  const std::string path = dir.file("keep.prop");
  TProperties big;
  // Comes to 54,890 bytes against 7 for the old file, so a partly written file matches neither.
  for (int i = 0; i < 2000; ++i) big.AddProperty("k" + std::to_string(i), std::string(20, 'v'));
  testing_support::Store store;
  store.writeOld = [&] { writeFile(path, "old=1\r\n"); };
  // Passes on Save's own result, so that a reported failure can be told from a success.
  store.writeNew = [&] { return big.Save(path, ""); };
  store.read = [&] { return readFile(path); };
  store.file = path;
  testing_support::checkStoreFaults(store);
}

// Load and Save are the two operations a derived document may change.
TEST(TProperties, LoadAndSaveDispatchToDerived) {
  // Keeps the document in a string and ignores the path, so no file is involved.
  struct Memory : TProperties {
    std::string stored;
    bool Load(const std::string &, bool) override {
      return LoadFromStream(stored.data(), static_cast<int>(stored.size()));
    }
    bool Save(const std::string &, const std::string &header) override {
      // The header line ends in "\n" and the entries in "\r\n"; LoadFromStream takes both in one
      // text.
      stored = "#" + header + "\n" + ToString();
      return true;
    }
  };
  Memory m;
  // Calls through this reference reach Memory only by virtual dispatch.
  TProperties &base = m;
  base.AddProperty("a", "1");
  EXPECT_TRUE(base.Save("ignored", "h"));
  EXPECT_EQ(m.stored, "#h\na=1\r\n");
  base.Clear();
  EXPECT_TRUE(base.Load("ignored", false));
  EXPECT_EQ(base["a"], "1");
}

}  // namespace
