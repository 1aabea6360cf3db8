/*
 * Holds a document of named sections, each a list of records, where a record is one line of
 * key=value fields. LoadStream cuts the text into lines, collects records in a pending list and
 * hands that list to a section when the next header or the end of the text arrives. To keep line
 * breaks inside values, ReplaceRetChar first swaps them for a marker, which LoadStream turns back
 * after the cutting. ToStream writes the same layout using the same separators.
 */
#include "qlcrypt/config/ini_plus.h"

#include <cstring>

#include "qlcrypt/config/internal/doc_text.h"
#include "qlcrypt/text/str_util.h"

using config::forEachPiece;

namespace {

// An index outside the list, negative ones included, means "no record" to the getters and "append"
// to the Put methods.
bool hasRecord(const StringMapList &records, int index) {
  return index >= 0 && static_cast<size_t>(index) < records.size();
}

}  // namespace

// The marker has to be text that no value contains, since LoadStream turns each occurrence into a
// line separator when it restores breaks.
TIniPlus::TIniPlus() : lineSeparator_("\r\n"), fieldSeparator_(" ;"), lineBreakMarker_("<+Rx7Ytsc/>") {}
TIniPlus::TIniPlus(const TIniPlus &other) = default;
TIniPlus::~TIniPlus() = default;

TIniPlus &TIniPlus::operator=(const TIniPlus &other) {
  if (this != &other) {
    lineSeparator_ = other.lineSeparator_;
    fieldSeparator_ = other.fieldSeparator_;
    lineBreakMarker_ = other.lineBreakMarker_;
    sections_ = other.sections_;
  }
  return *this;
}

void TIniPlus::Clear() { sections_.clear(); }

void TIniPlus::ParseString(std::string_view line, StringMap &record) const {
  config::parsePairs(line, fieldSeparator_, record);
}

// Appends to out, with a separator after the last field too: {a:1, b:2} becomes "a=1 ;b=2 ;".
// ReplaceRetChar relies on that ending to tell the end of a record from a break inside a value.
void TIniPlus::ToString(const StringMap &record, std::string &out) const {
  for (const auto &[k, v] : record) {
    out += k;
    out += '=';
    out += v;
    out += fieldSeparator_;
  }
}

// A "\r\n" is a break inside a value unless the last byte before it (other
// than "\r", "\n" and space) is "]" (a header ends there), the two bytes
// before it are the field separator (a record ends there), or the next line
// starts with "[" (a header follows). Breaks with fewer than three bytes
// before them or after their "\r" are left alone. A "\r" not followed by
// "\n" is kept as it is, so that the byte after it is never lost.
std::string TIniPlus::ReplaceRetChar(const std::string &text, const std::string &marker) const {
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  const std::string &fs = fieldSeparator_;
  char last = 0;
  size_t from = 0;  // start of the bytes not yet copied
  for (;;) {
    const void *hit = from >= n ? nullptr : std::memchr(text.data() + from, '\r', n - from);
    if (!hit) break;
    size_t i = static_cast<size_t>(static_cast<const char *>(hit) - text.data());
    // Looks back for the last byte that counts. If only "\r", "\n" and spaces lie between from and
    // i, last keeps its value from an earlier round, so blank lines after a header still see its
    // "]".
    for (size_t j = i; j > from; --j) {
      char c = text[j - 1];
      if (c != '\r' && c != '\n' && c != ' ') {
        last = c;
        break;
      }
    }
    out.append(text, from, i - from);
    // In "k=ab\r\ncd" the "\r" is at 4 of 8 bytes, "b" comes before it and "c" follows, so the
    // break becomes the marker. The bounds also keep text[i + 2] in range and, with the two-byte
    // separator, i - fs.size() from wrapping.
    if (i >= 3 && i + 3 < n && text[i + 1] == '\n' && last != ']' &&
        text.compare(i - fs.size(), fs.size(), fs) != 0 && text[i + 2] != '[') {
      out += marker;
      from = i + 2;
    } else {
      out += '\r';
      // Skips only the "\r"; a following "\n" is copied with the next stretch of text.
      from = i + 1;
    }
  }
  out.append(text, from, std::string::npos);
  return out;
}

void TIniPlus::LoadStream(const std::string &text, bool restoreLineBreaks) {
  Clear();
  const std::string work =
      restoreLineBreaks ? ReplaceRetChar(text, lineBreakMarker_) : StrUtil::TrimMultiLine(text);
  std::string current;
  StringMapList pending;
  std::string restored;
  forEachPiece(work, lineSeparator_, [&](std::string_view raw) {
    std::string_view line = config::trimSpaces(raw);
    if (restoreLineBreaks && line.find(lineBreakMarker_) != std::string_view::npos) {
      // The result is kept in restored, declared outside the lambda, because line is only a view
      // and needs the string to live on.
      restored = StrUtil::Replace(std::string(line), lineBreakMarker_, lineSeparator_);
      line = restored;
    }
    if (line.empty() || config::startsComment(line)) return;
    if (line.front() == '[' && line.back() == ']') {
      // Records above the first named header stay pending for it.
      if (!current.empty()) {
        // Assigns instead of appending, so records stored for a repeated name replace the earlier
        // ones.
        sections_[current] = std::move(pending);
        // A moved-from vector has no specified content; clearing it makes it surely empty for the
        // next section.
        pending.clear();
      }
      // Spaces inside the brackets stay part of the name, unlike in TIni: "[ A ]" names " A ".
      current.assign(line.substr(1, line.size() - 2));
      return;
    }
    pending.emplace_back();
    ParseString(line, pending.back());
  });
  // No header follows the last section, so it is stored here, and only if it has records.
  if (!current.empty() && !pending.empty()) sections_[current] = std::move(pending);
}

std::string TIniPlus::ToStream() const {
  // Exact size, to allocate once: with the default separators, section "S" holding one record a=1,
  // b=2 takes 5 + 5 + 5 + 2 = 17 bytes.
  size_t total = 0;
  for (const auto &[name, records] : sections_) {
    total += name.size() + 2 + lineSeparator_.size();
    for (const StringMap &r : records) {
      for (const auto &[k, v] : r) total += k.size() + v.size() + 1 + fieldSeparator_.size();
      total += lineSeparator_.size();
    }
  }
  std::string out;
  out.reserve(total);
  for (const auto &[name, records] : sections_) {
    out += '[';
    out += name;
    out += ']';
    out += lineSeparator_;
    for (const StringMap &r : records) {
      ToString(r, out);
      out += lineSeparator_;
    }
  }
  return out;
}

// The reference gives direct access to the stored list, which is created empty when absent; adding
// other sections does not invalidate it.
StringMapList &TIniPlus::operator[](const std::string &section) { return sections_[section]; }

StringList TIniPlus::ListSectionName() const {
  StringList names;
  names.reserve(sections_.size());
  for (const auto &s : sections_) names.push_back(s.first);
  return names;
}

int TIniPlus::GetSectionSize(const std::string &section) {
  // Indexing adds an absent section, so asking for its size can raise size(); GetField uses find
  // and adds nothing.
  return static_cast<int>(sections_[section].size());
}

unsigned int TIniPlus::size() const { return static_cast<unsigned int>(sections_.size()); }

std::string TIniPlus::GetField(const std::string &section, const std::string &field,
                               int index) const {
  auto it = sections_.find(section);
  if (it == sections_.end() || !hasRecord(it->second, index)) return std::string();
  const StringMap &record = it->second[static_cast<size_t>(index)];
  auto f = record.find(field);
  return f == record.end() ? std::string() : f->second;
}

void TIniPlus::GetProperty(StringMap &record, const std::string &section, int index) {
  const StringMapList &records = sections_[section];
  if (!hasRecord(records, index)) return;
  // Merges into the caller's record: fields of the same name are overwritten, others stay.
  for (const auto &[k, v] : records[static_cast<size_t>(index)]) record[k] = v;
}

void TIniPlus::PutField(const std::string &section, const std::string &field,
                        const std::string &value, int index) {
  StringMapList &records = sections_[section];
  // An append ignores the number given: index 5 in a list of two records creates the record at
  // index 2, holding just this field.
  if (hasRecord(records, index))
    records[static_cast<size_t>(index)][field] = value;
  else
    records.push_back(StringMap{{field, value}});
}

void TIniPlus::PutProperty(const std::string &section, const StringMap &record, int index) {
  StringMapList &records = sections_[section];
  // Replaces the whole record, so fields missing from the new one are gone, whereas PutField
  // changes a single field.
  if (hasRecord(records, index))
    records[static_cast<size_t>(index)] = record;
  else
    records.push_back(record);
}

void TIniPlus::SetVecProperty(const std::string &section, const StringMapList &records) {
  sections_[section] = records;
}
