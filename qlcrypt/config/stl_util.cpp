/*
 * Turns delimited text into lists, maps, tables and lists of maps and back, searches those
 * containers, and keeps one map in a file. Splitting is layered: forEachPiece hands out views of
 * the text, and rows and records are cut a second time by splitList or parsePairs. Joining mirrors
 * this, each call appending to one TStringBuffer of its own. SaveProp and LoadProp put the map
 * forms of both on top of the file helpers. The views point into the caller's text, which must
 * therefore stay unchanged while a split runs.
 */
#include "qlcrypt/config/stl_util.h"

#include <string_view>

#include "qlcrypt/config/internal/doc_text.h"
#include "qlcrypt/text/str_util.h"
#include "qlcrypt/text/string_buffer.h"

using config::forEachPiece;
using config::parsePairs;

namespace {

constexpr int kFirstBlock = 20000;
constexpr int kGrowthBlock = 10000;

// Passes the length along, so zero bytes are appended like others and the view needs no
// terminator.
void appendView(TStringBuffer &buf, std::string_view s) { buf.AppendBytes(s.data(), s.size()); }

void splitList(std::string_view text, std::string_view sep, StringList &out) {
  // emplace_back is needed here: std::string's constructor from a view is explicit, so
  // push_back(piece) would not compile.
  forEachPiece(text, sep, [&](std::string_view piece) { out.emplace_back(piece); });
}

void splitTable(std::string_view text, std::string_view fieldSep, std::string_view rowTerm,
                StringTable &out) {
  forEachPiece(text, rowTerm, [&](std::string_view row) {
    // The piece after a closing terminator is empty; without this check "x|y\r\n" would gain a
    // second row holding one empty field.
    if (row.empty()) return;
    // Added before it is filled, so the split writes straight into the row's place in out.
    out.emplace_back();
    splitList(row, fieldSep, out.back());
  });
}

void splitRecords(std::string_view text, std::string_view pairSep, std::string_view recTerm,
                  StringMapList &out) {
  forEachPiece(text, recTerm, [&](std::string_view rec) {
    // Only empty pieces are dropped. A piece without a valid pair still adds its map, so a
    // record's index counts the non-empty pieces before it.
    if (rec.empty()) return;
    out.emplace_back();
    parsePairs(rec, pairSep, out.back());
  });
}

void joinList(TStringBuffer &buf, const StringList &list, std::string_view sep) {
  for (size_t i = 0; i < list.size(); ++i) {
    // The separator goes before each item but the first. An empty list and a list of one empty
    // item therefore both give empty text.
    if (i) appendView(buf, sep);
    appendView(buf, list[i]);
  }
}

void joinMap(TStringBuffer &buf, const StringMap &map, std::string_view sep) {
  bool first = true;
  for (const auto &[k, v] : map) {
    if (!first) appendView(buf, sep);
    first = false;
    appendView(buf, k);
    buf.Append('=');
    appendView(buf, v);
  }
}

void joinRecords(TStringBuffer &buf, const StringMapList &list, std::string_view pairSep,
                 std::string_view recTerm) {
  // An empty map writes only its terminator, which splitRecords later drops as an empty piece, so
  // empty records do not come back from the text.
  for (const StringMap &rec : list) {
    joinMap(buf, rec, pairSep);
    appendView(buf, recTerm);
  }
}

// The value under key, the key added with an empty value when missing.
bool matches(StringMap &record, const std::string &key, const std::string &value, bool exact) {
  // operator[] inserts the missing key, which is why the record, and the lists in IndexOf and
  // Count, cannot be const.
  const std::string &held = record[key];
  // Finding an empty value gives position 0, not npos, so it matches whatever the record holds.
  return exact ? held == value : held.find(value) != std::string::npos;
}

}  // namespace

void STLUtil::ParseString(const std::string &text, const std::string &separator, StringList &out) {
  // Runs before text is read, so text must not be an element of out. The same holds for the other
  // overloads.
  out.clear();
  splitList(text, separator, out);
}

void STLUtil::ParseString(const std::string &text, StringMap &out, const std::string &separator) {
  out.clear();
  parsePairs(text, separator, out);
}

void STLUtil::ParseString(const std::string &text, StringTable &out,
                          const std::string &fieldSeparator, const std::string &rowTerminator) {
  out.clear();
  splitTable(text, fieldSeparator, rowTerminator, out);
}

void STLUtil::ParseString(const std::string &text, StringMapList &out,
                          const std::string &pairSeparator, const std::string &recordTerminator) {
  out.clear();
  splitRecords(text, pairSeparator, recordTerminator, out);
}

void STLUtil::ParseString(const std::string &text, StringMapList &out, StringMap &header,
                          const std::string &pairSeparator, const std::string &recordTerminator) {
  out.clear();
  header.clear();
  std::string_view all(text);
  // Only the very first byte can open a header; a "#" piece further on is handled as a record.
  if (all.empty() || all[0] != '#') {
    splitRecords(all, pairSeparator, recordTerminator, out);
    return;
  }
  // The search starts behind the "#". An empty terminator would be found at once at position 1, so
  // it is treated as never found.
  size_t end = recordTerminator.empty() ? std::string_view::npos : all.find(recordTerminator, 1);
  if (end == std::string_view::npos) return;
  // For "#v=1\r\na=1" end is 4: the header pairs are the 3 bytes "v=1", and the records start at 4
  // + 2 = 6.
  parsePairs(all.substr(1, end - 1), pairSeparator, header);
  splitRecords(all.substr(end + recordTerminator.size()), pairSeparator, recordTerminator, out);
}

void STLUtil::ParseString(const std::string &text, StringTable &out, StringList &header,
                          const std::string &fieldSeparator, const std::string &rowTerminator) {
  out.clear();
  header.clear();
  std::string_view all(text);
  size_t end = std::string_view::npos;
  if (!all.empty() && all[0] == '#' && !rowTerminator.empty()) end = all.find(rowTerminator, 1);
  // Reached without a "#", with an empty terminator, or when the "#" line is never closed. In the
  // last case the "#" stays in the first field, whereas the map form above returns nothing.
  if (end == std::string_view::npos) {
    splitTable(all, fieldSeparator, rowTerminator, out);
    return;
  }
  // A bare "#" line gives a header of one empty field, because splitList does not skip empty
  // pieces.
  splitList(all.substr(1, end - 1), fieldSeparator, header);
  splitTable(all.substr(end + rowTerminator.size()), fieldSeparator, rowTerminator, out);
}

std::string STLUtil::GetSplitPart(const std::string &text, int index, const std::string &separator) {
  if (index < 0) return std::string();
  std::string_view found;
  bool hit = false;
  int i = 0;
  forEachPiece(text, separator, [&](std::string_view piece) {
    // The callback has no way to end the scan, so i counts on past the hit; it equals index just
    // once.
    if (i++ == index) {
      found = piece;
      hit = true;
    }
  });
  // found still points into text, so it is copied before returning.
  return hit ? std::string(found) : std::string();
}

std::string STLUtil::ToString(const StringList &list, const std::string &separator, bool trailing) {
  TStringBuffer buf(kFirstBlock, kGrowthBlock);
  joinList(buf, list, separator);
  // Written even when the list is empty, so the result is then the separator alone.
  if (trailing) appendView(buf, separator);
  return buf.ToString();
}

std::string STLUtil::ToString(const StringMap &map, const std::string &separator, bool trailing) {
  TStringBuffer buf(kFirstBlock, kGrowthBlock);
  joinMap(buf, map, separator);
  if (trailing) appendView(buf, separator);
  return buf.ToString();
}

std::string STLUtil::ToString(const StringTable &table, const std::string &fieldSeparator,
                              const std::string &rowTerminator) {
  TStringBuffer buf(kFirstBlock, kGrowthBlock);
  for (const StringList &row : table) {
    joinList(buf, row, fieldSeparator);
    appendView(buf, rowTerminator);
  }
  return buf.ToString();
}

std::string STLUtil::ToString(const StringMapList &list, const std::string &pairSeparator,
                              const std::string &recordTerminator) {
  TStringBuffer buf(kFirstBlock, kGrowthBlock);
  joinRecords(buf, list, pairSeparator, recordTerminator);
  return buf.ToString();
}

std::string STLUtil::ToString(const StringMapList &list, const StringMap &header,
                              const std::string &pairSeparator, const std::string &recordTerminator) {
  TStringBuffer buf(kFirstBlock, kGrowthBlock);
  if (!header.empty()) {
    buf.Append('#');
    joinMap(buf, header, pairSeparator);
    appendView(buf, recordTerminator);
  }
  joinRecords(buf, list, pairSeparator, recordTerminator);
  return buf.ToString();
}

int STLUtil::IndexOf(const StringList &list, const std::string &item) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return static_cast<int>(i);
  return -1;
}

int STLUtil::IndexOf(StringMapList &list, const std::string &key, const std::string &value,
                     bool exact) {
  // Stops at the first match, so records after it do not gain the missing key; Count below visits
  // every record and adds it to each that lacks it.
  for (size_t i = 0; i < list.size(); ++i)
    if (matches(list[i], key, value, exact)) return static_cast<int>(i);
  return -1;
}

int STLUtil::Count(StringMapList &list, const std::string &key, const std::string &value,
                   bool exact) {
  int n = 0;
  for (StringMap &record : list)
    if (matches(record, key, value, exact)) ++n;
  return n;
}

std::string STLUtil::GetKey(const StringMap &map, const std::string &value) {
  for (const auto &[k, v] : map)
    if (v == value) return k;
  return std::string();
}

std::string STLUtil::GetValue(const StringMap &map, const std::string &key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

void STLUtil::AddProperty(StringMap &target, const StringMap &source) {
  // Adding a map to itself would change no entry, so the loop is skipped.
  if (&target == &source) return;
  for (const auto &[k, v] : source) target.insert_or_assign(k, v);
}

StringMap STLUtil::UpperCase(const StringMap &map) {
  StringMap out;
  // Overwriting is what makes the later key win: "A" and then "a" both become "A", and the value
  // of "a" stays.
  for (const auto &[k, v] : map) out.insert_or_assign(StrUtil::UpperCase(k), v);
  return out;
}

bool STLUtil::SaveProp(const std::string &path, const StringMap &map) {
  // LoadProp cuts at "\r\n", skips pieces starting with ";" or "#" and
  // splits at the first "=": an entry that these rules would cut, drop or
  // split elsewhere is not written.
  for (const auto &[k, v] : map) {
    // A lone "\r" or "\n" passes. The value "2\r" followed by the separator gives "2\r\r\n", where
    // the first "\r\n" starts at the second "\r", so the value is cut out whole.
    if (k.find('=') != std::string::npos || k.find("\r\n") != std::string::npos ||
        v.find("\r\n") != std::string::npos || (!k.empty() && (k[0] == ';' || k[0] == '#')))
      return false;
  }
  const std::string text = ToString(map, "\r\n", false);
  // The buffer gives an empty text when its memory ran out; that is no
  // reason to empty the file.
  if (text.empty() && !map.empty()) return false;
  return config::writeDocumentFile(path, text);
}

bool STLUtil::LoadProp(const std::string &path, StringMap &map, bool create) {
  std::string content;
  // map is touched only after the whole file was read, so a failed read leaves it as it was.
  if (!config::readDocumentFile(path, create, content)) return false;
  // Skips pieces that are not valid pairs instead of failing, so any readable file gives true.
  ParseString(content, map, "\r\n");
  return true;
}
