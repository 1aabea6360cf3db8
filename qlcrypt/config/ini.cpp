/*
 * Parses INI text into a map from section name to entry list, and answers lookups and edits on
 * that map. Loading and AddSection share one line parser, so both split and trim entries alike.
 * Const lookups go through findSection, which leaves the map as it is, while methods that index
 * the map directly add a section that is absent. ToString writes the map back in name order, so
 * comments and the original section order do not survive a round trip.
 */
#include "qlcrypt/config/ini.h"

#include <cstring>
#include <string_view>

#include "qlcrypt/config/internal/doc_text.h"

using config::trimSpaces;

namespace {

// One line to an entry: key before the first "=", value after it, each
// trimmed of spaces; a line without "=" is a key with an empty value.
void appendEntry(StringPairList &entries, std::string_view line) {
  // Only the first "=" splits: "k = a=b" becomes key "k" and value "a=b".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    entries.emplace_back(std::string(trimSpaces(line)), std::string());
  } else {
    entries.emplace_back(std::string(trimSpaces(line.substr(0, eq))),
                         std::string(trimSpaces(line.substr(eq + 1))));
  }
}

const StringPairList *findSection(const std::map<std::string, StringPairList> &sections,
                                  const std::string &name) {
  auto it = sections.find(name);
  return it == sections.end() ? nullptr : &it->second;
}

}  // namespace

TIni::TIni() = default;
TIni::TIni(const TIni &other) = default;
TIni::~TIni() = default;

TIni &TIni::operator=(const TIni &other) {
  if (this != &other) sections_ = other.sections_;
  return *this;
}

void TIni::Clear() { sections_.clear(); }

void TIni::LoadFromStream(const std::string &text) {
  Clear();
  std::string current;
  // Entries are appended straight to their section, which is created with
  // its first entry: a header with nothing under it makes no section.
  StringPairList *target = nullptr;
  // Map elements stay in place when others are inserted, so target remains valid until the next
  // header resets it.
  config::forEachPiece(text, "\n", [&](std::string_view raw) {
    std::string_view line = trimSpaces(raw);
    // The first trim stops at "\r", so spaces before it need a second one: "a = 1 \r" becomes "a =
    // 1".
    if (!line.empty() && line.back() == '\r') line = trimSpaces(line.substr(0, line.size() - 1));
    if (line.empty() || config::startsComment(line)) return;
    // First and last byte differ, so the line has at least two bytes and size() - 2 cannot wrap;
    // "[]" gives an empty name, and the lines under it are dropped.
    if (line.front() == '[' && line.back() == ']') {
      current.assign(trimSpaces(line.substr(1, line.size() - 2)));
      target = nullptr;
      return;
    }
    if (current.empty()) return;
    if (!target) target = &sections_[current];
    appendEntry(*target, line);
  });
}

void TIni::AddSection(const std::string &section, const StringList &lines) {
  // Indexing creates the section even when lines is empty.
  AddVecPair(sections_[section], lines);
}

void TIni::AddVecPair(StringPairList &entries, const StringList &lines) {
  for (const std::string &line : lines) appendEntry(entries, line);
}

std::string TIni::ToString() const {
  // Adds up the exact output size to allocate once. The 4 covers the brackets and "\r\n", the 3
  // covers "=" and "\r\n": section "A" with a=1 takes 5 + 5 bytes.
  size_t total = 0;
  for (const auto &[name, entries] : sections_) {
    total += name.size() + 4;
    for (const auto &[k, v] : entries) total += k.size() + v.size() + 3;
  }
  std::string out;
  out.reserve(total);
  for (const auto &[name, entries] : sections_) {
    out += '[';
    out += name;
    out += "]\r\n";
    for (const auto &[k, v] : entries) {
      out += k;
      out += '=';
      out += v;
      out += "\r\n";
    }
  }
  return out;
}

// An absent section, an absent key and an empty value all give an empty string; ContainsKey tells
// them apart.
std::string TIni::GetProperty(const std::string &section, const std::string &key) const {
  if (const StringPairList *entries = findSection(sections_, section))
    for (const auto &e : *entries)
      if (e.first == key) return e.second;
  return std::string();
}

bool TIni::ContainsKey(const std::string &section, const std::string &key) const {
  if (const StringPairList *entries = findSection(sections_, section))
    for (const auto &e : *entries)
      if (e.first == key) return true;
  return false;
}

std::string TIni::GetKey(const std::string &section, const std::string &value) const {
  if (const StringPairList *entries = findSection(sections_, section))
    for (const auto &e : *entries)
      if (e.second == value) return e.first;
  return std::string();
}

void TIni::WriteProperty(const std::string &section, const std::string &key,
                         const std::string &value) {
  StringPairList &entries = sections_[section];
  // Later duplicates stay untouched: writing 3 to a=1, a=2 gives a=3, a=2.
  for (auto &e : entries)
    if (e.first == key) {
      e.second = value;
      return;
    }
  entries.emplace_back(key, value);
}

StringMap TIni::operator[](const std::string &section) {
  StringMap m;
  // Fills a separate map, so changes to the result do not reach the document.
  for (const auto &[k, v] : sections_[section]) m[k] = v;
  return m;
}

StringPairList TIni::GetSection(const std::string &section) { return sections_[section]; }

void TIni::SetSection(const std::string &section, const StringPairList &entries) {
  sections_[section] = entries;
}

StringList TIni::ListKey(const std::string &section) {
  const StringPairList &entries = sections_[section];
  StringList keys;
  keys.reserve(entries.size());
  for (const auto &e : entries) keys.push_back(e.first);
  return keys;
}

StringList TIni::ListSection() const {
  StringList names;
  names.reserve(sections_.size());
  for (const auto &s : sections_) names.push_back(s.first);
  return names;
}

std::string TIni::GetSectionName(int index) const {
  // Must come first, since begin() of an empty map cannot be dereferenced.
  if (sections_.empty()) return std::string();
  if (index <= 0) return sections_.begin()->first;
  if (static_cast<size_t>(index) >= sections_.size()) return std::string();
  auto it = sections_.begin();
  // Map iterators move one step at a time, so the cost grows with index.
  std::advance(it, index);
  return it->first;
}

int TIni::GetSize() const { return static_cast<int>(sections_.size()); }
