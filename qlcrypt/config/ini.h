// TIni: an in-memory INI document. Named sections, ordered byte-wise by
// name, each hold their (key, value) entries in the order they were added;
// duplicate keys are kept and every search stops at the first match.
// Filled from text and written back to text; it never touches a file.
//
// Threads: a document has no lock; callers serialise their use of one
// document. Separate documents are independent.
#pragma once

#include <map>
#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API TIni {
 public:
  TIni();
  // Copies (assigns) every section with its entries.
  TIni(const TIni &other);
  TIni &operator=(const TIni &other);
  virtual ~TIni();

  // Removes every section.
  void Clear();
  // Replaces the content with the sections of an INI text. Lines are cut at
  // "\n", trimmed of spaces and of one trailing "\r"; ";" and "#" start a
  // comment only as a line's first byte; "[name]" (nothing after "]") is a
  // header; lines outside a named section are dropped; repeated headers of
  // one name collect into one section.
  void LoadFromStream(const std::string &text);
  // Appends one entry per line ("key=value" or "key", both trimmed) to the
  // section, creating it when absent. The name is used as given.
  void AddSection(const std::string &section, const StringList &lines);
  // "[name]\r\n" per section, then "key=value\r\n" per entry.
  std::string ToString() const;

  // Lookups below never create a section.
  std::string GetProperty(const std::string &section, const std::string &key) const;
  // The section holds an entry of that key.
  bool ContainsKey(const std::string &section, const std::string &key) const;
  // The key of the first entry holding value; empty when none.
  std::string GetKey(const std::string &section, const std::string &value) const;

  // Replaces the first entry of key, else appends; creates the section.
  void WriteProperty(const std::string &section, const std::string &key,
                     const std::string &value);

  // These three create an absent section, empty.
  StringMap operator[](const std::string &section);  // of duplicate keys the last wins
  // The section's entries in their order, duplicates included.
  StringPairList GetSection(const std::string &section);
  // The section's entries become a copy of entries (stored unchanged);
  // creates the section. Lets a caller rewrite every entry, duplicates too,
  // in one pass.
  void SetSection(const std::string &section, const StringPairList &entries);
  // The keys of the section's entries in their order.
  StringList ListKey(const std::string &section);

  // Every section name, in byte order.
  StringList ListSection() const;
  // Index 0 or below: the first name; at or beyond GetSize(): empty.
  std::string GetSectionName(int index) const;
  // The number of sections.
  int GetSize() const;

 private:
  static void AddVecPair(StringPairList &entries, const StringList &lines);

  std::map<std::string, StringPairList> sections_;
};
