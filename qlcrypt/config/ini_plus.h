// TIniPlus: an INI-like document whose sections hold records. Each line
// under a "[name]" header is one record of fields written "name=value ;"
// (every field, the last one too, followed by " ;"). A line break inside a
// value is kept through a marker while the text is cut into lines.
//
// Threads: a document has no lock; callers serialise their use of one
// document. Separate documents are independent.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API TIniPlus {
 public:
  TIniPlus();
  // Copies (assigns) every section with its records.
  TIniPlus(const TIniPlus &other);
  TIniPlus &operator=(const TIniPlus &other);
  ~TIniPlus();

  // Replaces the content with the sections of the text. With
  // restoreLineBreaks set, a "\r\n" inside a value (one that does not end a
  // record line or a header, and is not followed by a header) stays in the
  // value; otherwise every "\r\n" ends a line. A header repeated later
  // replaces the records of the earlier one.
  void LoadStream(const std::string &text, bool restoreLineBreaks);
  // "[name]\r\n" per section, then one record line plus "\r\n" per record.
  std::string ToStream() const;

  // The section's records for reading and writing; created empty when absent.
  StringMapList &operator[](const std::string &section);
  // Every section name, in byte order.
  StringList ListSectionName() const;
  int GetSectionSize(const std::string &section);  // creates an absent section
  // The number of sections.
  unsigned int size() const;

  // Empty when the section, the record or the field does not exist.
  std::string GetField(const std::string &section, const std::string &field, int index) const;
  // Copies the record's fields into record (overwriting); nothing when there
  // is no record at index. Creates an absent section.
  void GetProperty(StringMap &record, const std::string &section, int index);
  // Sets the field of the record at index, or appends a record holding just
  // that field when there is no record at index.
  void PutField(const std::string &section, const std::string &field, const std::string &value,
                int index);
  // Replaces the record at index, or appends the record when there is none.
  void PutProperty(const std::string &section, const StringMap &record, int index);
  // The section's records become a copy of records; creates the section.
  void SetVecProperty(const std::string &section, const StringMapList &records);
  // Removes every section.
  void Clear();

 private:
  void ParseString(std::string_view line, StringMap &record) const;
  void ToString(const StringMap &record, std::string &out) const;
  std::string ReplaceRetChar(const std::string &text, const std::string &marker) const;

  std::string lineSeparator_;
  std::string fieldSeparator_;
  std::string lineBreakMarker_;
  std::map<std::string, StringMapList> sections_;
};
