#include "qlcrypt/host/registry.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ScopedSetting;
using testing_support::TempDir;

const char kKey[] = "SOFTWARE\\Test\\App";

class Registry : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedSetting store{"REGISTRY_DIR", dir.path()};
};

TEST_F(Registry, WritesAndReadsBackMatchingCaseInsensitively) {
  StringMap in = {{"InstallPath", "C:\\Program Files\\App"}, {"Empty", ""}, {"Gbk", "\xd6\xd0\xce\xc4"}};
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, in));
  StringMap out = {{"stale", "entry"}};
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "software\\TEST\\app\\", out));
  EXPECT_EQ(out, in);

  // Same value name in another case replaces the value and keeps the stored spelling;
  // other values stay.
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, "Software\\test\\APP", {{"INSTALLPATH", "D:\\App"}, {"New", "1"}}));
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
  EXPECT_EQ(out, (StringMap{{"InstallPath", "D:\\App"}, {"Empty", ""}, {"Gbk", "\xd6\xd0\xce\xc4"}, {"New", "1"}}));

  // Root keys are separate trees.
  EXPECT_FALSE(ReadReg(HKEY_CURRENT_USER, kKey, out));
}

TEST_F(Registry, MissingAndEmptyKeys) {
  StringMap out = {{"keep", "me"}};
  EXPECT_FALSE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
  EXPECT_EQ(out, (StringMap{{"keep", "me"}}));

  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, {}));
  EXPECT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
  EXPECT_TRUE(out.empty());
  // A parent of a written key exists too, without values.
  out = {{"keep", "me"}};
  EXPECT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", out));
  EXPECT_TRUE(out.empty());

  EXPECT_FALSE(WriteReg(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), kKey, {{"a", "b"}}));
  EXPECT_FALSE(ReadReg(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), kKey, out));
}

TEST_F(Registry, SizeLimitsOfNamesAndData) {
  struct Case {
    std::string name, value;
    bool present;
  };
  const std::vector<Case> cases = {
      {"v255", std::string(255, 'x'), true},   // 255 bytes and the zero fill the 256-byte buffer
      {"v256", std::string(256, 'x'), false},  // one byte too many: skipped
      {"v300", std::string(300, 'x'), false},
      {std::string(255, 'n'), "long name", true},
      {"zero", std::string("a\0b", 3), true},  // read up to the first zero
  };
  StringMap in;
  for (const auto &c : cases) in[c.name] = c.value;
  ASSERT_TRUE(WriteReg(HKEY_CURRENT_USER, kKey, in));
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_CURRENT_USER, kKey, out));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 8));
    ASSERT_EQ(out.count(c.name), c.present ? 1u : 0u);
  }
  EXPECT_EQ(out["zero"], "a");

  // A name longer than 255 bytes ends the enumeration with an error.
  ASSERT_TRUE(WriteReg(HKEY_CURRENT_USER, "Other", {{std::string(256, 'n'), "x"}}));
  EXPECT_FALSE(ReadReg(HKEY_CURRENT_USER, "Other", out));
}

TEST_F(Registry, KeyNamesStayInsideTheStore) {
  const std::vector<std::string> names = {"..\\..\\escape", "a/b\\c", ".hidden", "%2E%2E", "x\\.values"};
  for (const auto &n : names) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, n, {{"name", n}}));
    StringMap out;
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, n, out));
    EXPECT_EQ(out["name"], n);
  }
  // Nothing was written outside the store's root folder.
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "HKEY_LOCAL_MACHINE" || e.path().filename() == ".lock") << e.path();
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "%2E%2E", out));
  EXPECT_EQ(out["name"], "%2E%2E");  // not confused with ".."
}

TEST_F(Registry, UnreadableValuesFileIsNotOverwritten) {
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, {{"a", "1"}}));
  std::string file = dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Test/App/.values";
  ASSERT_TRUE(platform::replaceFileAtomically(file, "garbage"));
  StringMap out = {{"keep", "me"}};
  EXPECT_FALSE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
  EXPECT_EQ(out, (StringMap{{"keep", "me"}}));
  EXPECT_FALSE(WriteReg(HKEY_LOCAL_MACHINE, kKey, {{"b", "2"}}));
  std::string bytes;
  ASSERT_TRUE(platform::readWholeFile(file, bytes));
  EXPECT_EQ(bytes, "garbage");
}

// Several processes write one key at once: no writer's values are lost and
// every value read is one that some writer wrote whole.
TEST_F(Registry, ConcurrentWritersFromSeveralProcesses) {
  const int kWriters = 4, kRounds = 40;
  auto valueOf = [](int writer, int round) { return std::string(200, static_cast<char>('a' + writer)) + std::to_string(round); };
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, {{"shared", valueOf(0, 0)}}));
  std::deque<ChildProcess> writers(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers[w].start([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        StringMap m = {{"shared", valueOf(w, r)}, {"own" + std::to_string(w), valueOf(w, r)}};
        if (!WriteReg(HKEY_LOCAL_MACHINE, kKey, m)) return 1;
      }
      return 0;
    });
  }
  auto whole = [&](const std::string &v) {
    for (int w = 0; w < kWriters; ++w)
      for (int r = 0; r < kRounds; ++r)
        if (v == valueOf(w, r)) return true;
    return false;
  };
  // Read while they write: every read sees one whole file.
  for (int i = 0; i < 50; ++i) {
    StringMap out;
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
    for (const auto &kv : out) ASSERT_TRUE(whole(kv.second)) << kv.first;
  }
  for (ChildProcess &writer : writers) EXPECT_EQ(writer.wait(), 0);
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, kKey, out));
  ASSERT_EQ(out.size(), static_cast<size_t>(kWriters + 1));
  EXPECT_TRUE(whole(out["shared"]));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(out["own" + std::to_string(w)], valueOf(w, kRounds - 1));
}

// A writer that dies or fails at any point leaves the old or the new values,
// all of one write; a failure says so.
TEST_F(Registry, FaultsLeaveOldOrNewValues) {
  StringMap a, b;
  for (int i = 0; i < 60; ++i) {
    a["v" + std::to_string(i)] = std::string(250, 'A');
    b["v" + std::to_string(i)] = std::string(250, 'B');
  }
  testing_support::Store store;
  store.writeOld = [&] { ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, a)); };
  store.writeNew = [&] { return WriteReg(HKEY_LOCAL_MACHINE, kKey, b); };
  store.read = [&] {
    StringMap out;
    return ReadReg(HKEY_LOCAL_MACHINE, kKey, out) ? out.begin()->second.substr(0, 1) : "unreadable";
  };
  store.file = dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Test/App/.values";
  testing_support::checkStoreFaults(store);

  // The next writer clears temporary files that a writer that died left behind.
  using testing_support::WriteFault;
  ASSERT_EQ(testing_support::runWithWriteFault(WriteFault::at(WriteFault::Action::Die, platform::WriteStep::Rename),
                                               [&] { return WriteReg(HKEY_LOCAL_MACHINE, kKey, b) ? 0 : 1; }),
            testing_support::kDiedAtFault);
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, a));
  for (const auto &e : std::filesystem::directory_iterator(dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Test/App"))
    EXPECT_TRUE(e.path().filename() == ".values" || e.path().filename() == ".lock") << e.path();
}

// A key name of 255 characters, GBK ones included, is longer than one file
// name once stored: it goes by a digest-named folder, matched without regard
// to ASCII case like every key, and read from another process alike.
TEST_F(Registry, LongestKeyNames) {
  std::string name;
  for (int i = 0; i < 254; ++i) name += "\xd6\xd0";
  const std::string key = "SOFTWARE\\" + name + "A";
  const std::string other = "SOFTWARE\\" + name + "B";
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, key, {{"v", "1"}}));
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, key + "\\Sub", {{"w", "2"}}));
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, "software\\" + name + "a", {{"x", "3"}}));
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, key, out));
  EXPECT_EQ(out, (StringMap{{"v", "1"}, {"x", "3"}}));
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, key + "\\sub", out));
  EXPECT_EQ(out, (StringMap{{"w", "2"}}));
  EXPECT_FALSE(ReadReg(HKEY_LOCAL_MACHINE, other, out));
  EXPECT_EQ(testing_support::runInChild([&] {
              StringMap seen;
              return ReadReg(HKEY_LOCAL_MACHINE, key, seen) && seen == StringMap{{"v", "1"}, {"x", "3"}} ? 0 : 1;
            }),
            0);

  // One folder of a fixed-length name, which records the real name.
  std::vector<std::filesystem::path> folders;
  for (const auto &e : std::filesystem::directory_iterator(dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE"))
    folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().size(), 66u);
  std::string recorded;
  ASSERT_TRUE(platform::readWholeFile((folders[0] / ".name").string(), recorded));
  EXPECT_EQ(recorded, name + "A");
}

// "\" splits a key name only where it is a whole character: 95 5C is one
// GBK character.
TEST_F(Registry, TrailByteIsNotASeparator) {
  ScopedSetting cp("CODEPAGE", "936");
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\\x95\x5c\\App", {{"v", "1"}}));
  EXPECT_TRUE(platform::isDirectory(dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE/\x95%5C/App"));
  EXPECT_FALSE(platform::fileExists(dir.path() + "/HKEY_LOCAL_MACHINE/SOFTWARE/\x95"));
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\\x95\x5c\\App", out));
  EXPECT_EQ(out, (StringMap{{"v", "1"}}));
}

// A store written in the layout of earlier versions: escaped names, one
// values file per key.
TEST_F(Registry, EarlierStoresStayReadable) {
  auto u32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  const std::string folder = dir.path() + "/HKEY_LOCAL_MACHINE/Software/A%2Fb%25/%2Ehidden";
  ASSERT_TRUE(platform::makeDirectories(folder));
  std::string values("QLREG1\n\0", 8);
  values += u32(1) + u32(4) + "Path" + u32(1) + u32(4) + std::string("C:\\\0", 4);
  ASSERT_TRUE(platform::replaceFileAtomically(folder + "/.values", values));
  StringMap out;
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\a/B%\\.hidden", out));
  EXPECT_EQ(out, (StringMap{{"Path", "C:\\"}}));
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\a/B%\\.HIDDEN", {{"New", "1"}}));
  ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "Software\\A/b%\\.hidden", out));
  EXPECT_EQ(out, (StringMap{{"New", "1"}, {"Path", "C:\\"}}));
  size_t folders = 0;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path())) folders += e.is_directory();
  EXPECT_EQ(folders, 4u);  // no second spelling was made
}

// GBK B0 41 and B0 61 are two characters whose trail bytes are "A" and "a":
// two keys and two value names, as on Windows. Whole ASCII characters still
// fold around them, short names and digest-named long names alike.
TEST_F(Registry, TrailBytesKeepTheirCase) {
  ScopedSetting cp("CODEPAGE", "936");
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xd6\xd0";
  struct Case {
    const char *what;
    std::string upper, lower, otherSpelling;  // otherSpelling: upper in other ASCII case
  } cases[] = {
      {"short", "Software\\\xb0\x41", "Software\\\xb0\x61", "SOFTWARE\\\xb0\x41"},
      {"long", "Software\\X" + longName + "\xb0\x41", "Software\\X" + longName + "\xb0\x61",
       "SOFTWARE\\x" + longName + "\xb0\x41"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, c.upper, {{"Key", "upper"}, {"\xb0\x41", "1"}}));
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, c.lower, {{"Key", "lower"}}));
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, c.otherSpelling, {{"KEY", "upper 2"}, {"\xb0\x61", "2"}}));
    StringMap out;
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, c.upper, out));
    EXPECT_EQ(out, (StringMap{{"Key", "upper 2"}, {"\xb0\x41", "1"}, {"\xb0\x61", "2"}}));
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, c.lower, out));
    EXPECT_EQ(out, (StringMap{{"Key", "lower"}}));
  }
}

// Earlier versions folded trail bytes as well. A store they wrote is read and
// written in place: the key under the folder of its own spelling, or for a
// long name under the digest of the byte-folded name, which its ".name"
// records; the key of the other spelling, whose digest that folder now has,
// goes by a folder of its own.
TEST_F(Registry, EarlierStoresWithTrailBytesStayReadable) {
  ScopedSetting cp("CODEPAGE", "936");
  auto u32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  auto valuesFile = [&](const std::string &name, const std::string &data) {
    return std::string("QLREG1\n\0", 8) + u32(1) + u32(static_cast<uint32_t>(name.size())) + name + u32(1) +
           u32(static_cast<uint32_t>(data.size() + 1)) + data + std::string(1, '\0');
  };
  // The folder of a long name: "%L" and the hex SHA-256 of the folded name.
  auto digestFolder = [](const std::string &folded) {
    unsigned char md[32];
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(folded.data(), folded.size(), md, &n, EVP_sha256(), nullptr));
    std::string out = "%L";
    for (unsigned int i = 0; i < n; ++i) out += "0123456789abcdef"[md[i] >> 4], out += "0123456789abcdef"[md[i] & 15];
    return out;
  };
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xd6\xd0";
  longName += "\xb0\x41";
  std::string byteFolded = longName;
  byteFolded.back() = 'a';
  const std::string software = dir.path() + "/HKEY_LOCAL_MACHINE/Software";
  const std::string shortFolder = software + "/\xb0\x41";
  const std::string longFolder = software + "/" + digestFolder(byteFolded);
  ASSERT_TRUE(platform::makeDirectories(shortFolder));
  ASSERT_TRUE(platform::makeDirectories(longFolder));
  ASSERT_TRUE(platform::replaceFileAtomically(shortFolder + "/.values", valuesFile("P\xb0\x41", "short")));
  ASSERT_TRUE(platform::replaceFileAtomically(longFolder + "/.values", valuesFile("P\xb0\x41", "long")));
  ASSERT_TRUE(platform::replaceFileAtomically(longFolder + "/.name", longName));

  for (const std::string &name : {std::string("\xb0\x41"), longName}) {
    const std::string key = "SOFTWARE\\" + name, other = "Software\\" + name.substr(0, name.size() - 1) + "a";
    const std::string data = name.size() > 2 ? "long" : "short";
    SCOPED_TRACE(data);
    StringMap out;
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, key, out));
    EXPECT_EQ(out, (StringMap{{"P\xb0\x41", data}}));
    EXPECT_FALSE(ReadReg(HKEY_LOCAL_MACHINE, other, out));
    // Writes: the stored key in place, a stored value of the other spelling kept apart.
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, key, {{"p\xb0\x61", "new"}, {"p\xb0\x41", data + " 2"}}));
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, other, {{"Other", "1"}}));
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, key, out));
    EXPECT_EQ(out, (StringMap{{"P\xb0\x41", data + " 2"}, {"p\xb0\x61", "new"}}));
    ASSERT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, other, out));
    EXPECT_EQ(out, (StringMap{{"Other", "1"}}));
  }
  std::string recorded;
  ASSERT_TRUE(platform::readWholeFile(longFolder + "/.name", recorded));
  EXPECT_EQ(recorded, longName);  // the earlier folder still belongs to its key
  size_t folders = 0;
  for (const auto &e : std::filesystem::directory_iterator(software)) folders += e.is_directory();
  EXPECT_EQ(folders, 4u);
}

}  // namespace
