// The flat functions as a client binds them: load the library, ask for each
// ordinal listed in the export definitions, never find one by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qlcrypt/platform/module.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::library;

std::vector<std::pair<std::string, unsigned>> listedOrdinals() {
  std::ifstream def(testing_support::sourcePath("qlcrypt/exports/qlcrypt.def"));
  std::vector<std::pair<std::string, unsigned>> out;
  std::string s;
  while (std::getline(def, s)) {
    s = s.substr(0, s.find(';'));
    std::istringstream line(s);
    std::string name, at, noname, rest;
    if (!(line >> name >> at >> noname) || (line >> rest)) continue;
    if (at.size() < 2 || at[0] != '@' || noname != "NONAME") continue;
    out.emplace_back(name, static_cast<unsigned>(std::stoul(at.substr(1))));
  }
  return out;
}

TEST(Ordinals, EveryListedOrdinalBinds) {
  auto listed = listedOrdinals();
  ASSERT_FALSE(listed.empty());
  std::set<unsigned> seen;
  for (const auto &[name, n] : listed) {
    EXPECT_TRUE(seen.insert(n).second) << "ordinal " << n << " listed twice";
    EXPECT_NE(platform::procByOrdinal(library(), n), nullptr) << name << " @" << n;
  }
}

// A Windows DLL gives every export an ordinal, also those exported by name
// (the classes, MyPublicKey): the ordinals that answer besides the listed
// ones are exactly those of named exports.
TEST(Ordinals, UnlistedOrdinalsAreNull) {
  std::set<unsigned> listed;
  for (const auto &entry : listedOrdinals()) listed.insert(entry.second);
  const auto named = platform::namedExports(library());
  for (unsigned n = 0; n < 300; ++n) {
    if (listed.count(n) || named.count(n)) continue;
    EXPECT_EQ(platform::procByOrdinal(library(), n), nullptr) << n;
  }
  EXPECT_EQ(platform::procByOrdinal(library(), 0xFFFFFFFFu), nullptr);
}

// Neither the loader (by name) nor the export table (Windows) knows a name
// for a flat function; MyPublicKey is found by its name.
TEST(Ordinals, FlatFunctionsCarryNoNames) {
  const auto named = platform::namedExports(library());
  for (const auto &[name, n] : listedOrdinals()) {
    EXPECT_EQ(platform::procByName(library(), name.c_str()), nullptr) << name << " is visible by name";
    EXPECT_EQ(named.count(n), 0u) << name << " @" << n << " carries the name " << named.at(n);
    for (const auto &entry : named) EXPECT_NE(entry.second, name) << name << " is in the export table";
  }
  EXPECT_NE(platform::procByName(library(), "MyPublicKey"), nullptr);
}

TEST(Ordinals, FreeBufferIgnoresNull) {
  TokenFreeBuffer_fn freeBuffer = QLCRYPT_BIND(TokenFreeBuffer);
  freeBuffer(nullptr);
  freeBuffer(nullptr);
}

TEST(Ordinals, NoModuleAnswersNull) {
  EXPECT_EQ(platform::procByOrdinal(nullptr, 4), nullptr);
  EXPECT_EQ(platform::procByName(nullptr, "MyPublicKey"), nullptr);
  std::string err;
  EXPECT_EQ(platform::loadModule(testing_support::sourcePath("no/such/module"), &err), nullptr);
  EXPECT_FALSE(err.empty());
}

}  // namespace
