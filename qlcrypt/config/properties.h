// TProperties: a flat key=value document with a strict line syntax. Keys are
// unique and ordered byte-wise; keys and values are kept exactly as read.
// One malformed line rejects a whole text and leaves the document empty.
//
// Threads: a document has no lock; callers serialise their use of one
// document. Separate documents are independent.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API TProperties {
 public:
  TProperties();
  // Copies (assigns) every entry.
  TProperties(const TProperties &other);
  TProperties &operator=(const TProperties &other);
  ~TProperties();

  // Paths are ANSI text in the process's code page (platform/paths.h).
  // Reads the whole file and parses it as a zero-terminated text. With
  // create set, a missing file is created empty. False when the file cannot
  // be opened or read (the document keeps its content) or when the text is
  // rejected (the document is then empty).
  virtual bool Load(const std::string &path, bool create);
  // Writes "#" header "\r\n" (when the header is not empty) and ToString().
  // The file is replaced as a whole: on failure it keeps its old content.
  // Refused (false, file untouched) when the document would not load back
  // unchanged: a key holding "=", "\r", "\n" or a zero byte or starting
  // with "#", a value holding "\r", "\n" or a zero byte, or a header holding
  // "\n" or a zero byte (Load reads up to the first zero byte).
  virtual bool Save(const std::string &path, const std::string &header);

  // Lines are cut at "\n"; one trailing "\r" is dropped; empty lines and
  // lines starting with "#" are skipped; every other line must hold "=" and
  // no "\r". Of a key given twice the first value stays. length -1: up to
  // the first zero byte. False (document empty) on a malformed line or a
  // length below -1.
  bool LoadFromStream(const char *text, int length);
  std::string ToString() const;  // "key=value\r\n" per entry, in key order

  // The value of key, else defaultValue.
  std::string GetProperty(const std::string &key, const std::string &defaultValue) const;
  std::string operator[](const std::string &key) const;  // never inserts
  bool AddProperty(const std::string &key, const std::string &value);     // only when absent
  bool ModifyProperty(const std::string &key, const std::string &value);  // only when present
  // Removes the key's entry, if any.
  void RemoveProperty(const std::string &key);
  // The key has an entry.
  bool ContainsKey(const std::string &key) const;
  // No entry.
  bool IsEmpty() const;
  // The number of entries.
  int GetSize() const;
  // Removes every entry.
  void Clear();

  // Positional access in key order: an index below zero gives the first
  // entry, one at or beyond GetSize() the empty string.
  std::string GetKey(int index) const;
  // The value at index, with the same index rules.
  std::string GetProperty(int index) const;
  // The key of the first entry (in key order) holding value; empty when none.
  std::string GetKey(const std::string &value) const;
  // The key's position; GetSize() for an absent key.
  int IndexOf(const std::string &key) const;

 private:
  StringMap entries_;
};
