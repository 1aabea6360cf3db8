// STLUtil: static helpers between delimited text and the shared containers.
// Separators are non-empty byte strings chosen by the caller; nothing is
// trimmed or unescaped. A StringMap entry is written key "=" value.
//
// Record text: records of key=value pairs joined by a pair separator, each
// closed by a record terminator. Table text: rows of fields joined by a
// field separator, each closed by a row terminator. Either may start with a
// header line: "#", the header's pairs (fields) joined alike, one terminator.
//
// Threads: no state; any thread, on containers that no other thread changes
// meanwhile.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API STLUtil {
 public:
  STLUtil() = delete;

  // Cut at every separator; the bytes after the last one always form a final
  // piece: "a,b," gives "a", "b", ""; the empty text gives one empty piece.
  static void ParseString(const std::string &text, const std::string &separator, StringList &out);
  // Pieces that are non-empty, do not start with ";" or "#" and hold "=":
  // key before the first "=", value after it; the last of a key wins.
  static void ParseString(const std::string &text, StringMap &out, const std::string &separator);
  // One row per non-empty piece between row terminators.
  static void ParseString(const std::string &text, StringTable &out,
                          const std::string &fieldSeparator, const std::string &rowTerminator);
  // One record per non-empty piece between record terminators (a piece with
  // no valid pair gives an empty record).
  static void ParseString(const std::string &text, StringMapList &out,
                          const std::string &pairSeparator, const std::string &recordTerminator);
  // With a leading "#" header line. A "#" text with no terminator gives an
  // empty list and an empty header.
  static void ParseString(const std::string &text, StringMapList &out, StringMap &header,
                          const std::string &pairSeparator, const std::string &recordTerminator);
  // With a leading "#" header line. A "#" text with no terminator is parsed
  // whole into the table.
  static void ParseString(const std::string &text, StringTable &out, StringList &header,
                          const std::string &fieldSeparator, const std::string &rowTerminator);
  // The piece at index; empty when index is negative or past the last piece.
  static std::string GetSplitPart(const std::string &text, int index, const std::string &separator);

  // The items (StringList) or "key=value" entries (StringMap, in key order)
  // joined by the separator; trailing: one after the last too.
  static std::string ToString(const StringList &list, const std::string &separator, bool trailing);
  // The "key=value" entries in key order, joined alike.
  static std::string ToString(const StringMap &map, const std::string &separator, bool trailing);
  // Every row, the last included, ends with the terminator.
  static std::string ToString(const StringTable &table, const std::string &fieldSeparator,
                              const std::string &rowTerminator);
  static std::string ToString(const StringMapList &list, const std::string &pairSeparator,
                              const std::string &recordTerminator);
  // An empty header writes no header line.
  static std::string ToString(const StringMapList &list, const StringMap &header,
                              const std::string &pairSeparator, const std::string &recordTerminator);

  static int IndexOf(const StringList &list, const std::string &item);  // -1 when absent
  // The first record whose value under key equals value (exact) or contains
  // it (not exact; an empty value then matches any record); -1 when none.
  // Records lacking the key gain it with an empty value.
  static int IndexOf(StringMapList &list, const std::string &key, const std::string &value,
                     bool exact);
  static int Count(StringMapList &list, const std::string &key, const std::string &value,
                   bool exact);
  // The first key, in key order, whose value equals value; empty when none.
  static std::string GetKey(const StringMap &map, const std::string &value);
  static std::string GetValue(const StringMap &map, const std::string &key);  // never inserts
  static void AddProperty(StringMap &target, const StringMap &source);        // overwrites
  // Keys by StrUtil::UpperCase; of keys that meet, the later in key order wins.
  static StringMap UpperCase(const StringMap &map);

  // Paths are ANSI text in the process's code page (platform/paths.h).
  // Writes the map as "key=value" lines joined by "\r\n" (no final line end).
  // The file is replaced as a whole: on failure it keeps its old content.
  // Refused (false, file untouched) when a key holds "=" or "\r\n" or starts
  // with ";" or "#", or a value holds "\r\n": LoadProp would not give it back.
  // Zero bytes are written and read back like any other byte.
  static bool SaveProp(const std::string &path, const StringMap &map);
  // Parses the whole file (zero bytes included) into map with separator
  // "\r\n". With create set, a missing file is created empty. False (map
  // unchanged) when the file cannot be opened or read.
  static bool LoadProp(const std::string &path, StringMap &map, bool create);
};
