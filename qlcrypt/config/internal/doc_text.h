// Internal helpers of the configuration documents: cutting a text into
// pieces without copying it, trimming views, and reading a document file.
// Not part of the exported interface.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "qlcrypt/text/containers.h"

namespace config {

// Calls f(piece) for every piece of text cut at sep, left to right, resuming
// after each separator; the bytes after the last separator always form a
// final piece (an empty text gives one empty piece). An empty separator
// cuts nowhere: the whole text is the one piece.
template <typename F>
void forEachPiece(std::string_view text, std::string_view sep, F &&f) {
  if (sep.empty()) {
    f(text);
    return;
  }
  const char *p = text.data();
  const char *end = p + text.size();
  if (sep.size() == 1) {
    const char c = sep[0];
    for (;;) {
      const void *hit = p == end ? nullptr : std::memchr(p, c, static_cast<size_t>(end - p));
      if (!hit) break;
      const char *q = static_cast<const char *>(hit);
      f(std::string_view(p, static_cast<size_t>(q - p)));
      p = q + 1;
    }
  } else {
    size_t from = 0;
    for (;;) {
      size_t pos = text.find(sep, from);
      if (pos == std::string_view::npos) break;
      f(text.substr(from, pos - from));
      from = pos + sep.size();
    }
    p = text.data() + from;
  }
  f(std::string_view(p, static_cast<size_t>(end - p)));
}

inline std::string_view trimSpaces(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

inline bool startsComment(std::string_view piece) {
  return !piece.empty() && (piece[0] == ';' || piece[0] == '#');
}

// Stores value under key, replacing an earlier value. Keys arriving in
// order (as the documents write them) go straight to the end of the map.
inline void assignField(StringMap &map, std::string_view key, std::string_view value) {
  if (map.empty() || std::string_view(map.rbegin()->first) < key)
    map.emplace_hint(map.end(), std::string(key), std::string(value));
  else
    map.insert_or_assign(std::string(key), std::string(value));
}

// The key=value pairs of a piece of record text cut at sep: pieces that are
// non-empty, do not start with ";" or "#" and hold "=" (key before the
// first "=", value after it), stored with overwrite. Nothing is trimmed.
inline void parsePairs(std::string_view text, std::string_view sep, StringMap &map) {
  forEachPiece(text, sep, [&](std::string_view piece) {
    if (piece.empty() || startsComment(piece)) return;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    assignField(map, piece.substr(0, eq), piece.substr(eq + 1));
  });
}

// Document files are named by the caller's ANSI paths (platform/paths.h).
// Reads the whole file into out. With create set, a missing file is first
// created empty (an existing file is left as it is). False when the file
// cannot be opened, created or read to its end; out is then empty.
bool readDocumentFile(const std::string &path, bool create, std::string &out);
// Replaces the file's content atomically; false (old file kept) on failure.
bool writeDocumentFile(const std::string &path, std::string_view content);

}  // namespace config
