#include "qlcrypt/config/properties.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "qlcrypt/config/internal/doc_text.h"

namespace {

// Accepts "key=value" without "\r" or "\n"; a key already present keeps its
// value. Keys written in order (as Save writes them) go straight to the end.
bool parseLine(StringMap &entries, std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || line.find_first_of("\r\n") != std::string_view::npos)
    return false;
  std::string_view key = line.substr(0, eq);
  if (entries.empty() || std::string_view(entries.rbegin()->first) < key) {
    entries.emplace_hint(entries.end(), std::string(key), std::string(line.substr(eq + 1)));
    return true;
  }
  std::string k(key);
  auto it = entries.lower_bound(k);
  if (it == entries.end() || it->first != k)
    entries.emplace_hint(it, std::move(k), std::string(line.substr(eq + 1)));
  return true;
}

// Whether Load gives the entry back as it is: a key holding "=", "\r" or
// "\n" or starting with "#" would be read as another entry or a comment, a
// value holding "\r" or "\n" would make the whole text be rejected, and
// Load reads the file only up to its first zero byte.
bool lineFits(const std::string &key, const std::string &value) {
  static const char kKeyStops[] = "=\r\n";  // and the zero byte
  static const char kValueStops[] = "\r\n";
  return key.find_first_of(kKeyStops, 0, sizeof kKeyStops) == std::string::npos &&
         (key.empty() || key[0] != '#') &&
         value.find_first_of(kValueStops, 0, sizeof kValueStops) == std::string::npos;
}

StringMap::const_iterator at(const StringMap &entries, int index) {
  if (entries.empty() || index >= static_cast<int>(entries.size())) return entries.end();
  auto it = entries.begin();
  if (index > 0) std::advance(it, index);
  return it;
}

}  // namespace

TProperties::TProperties() = default;
TProperties::TProperties(const TProperties &other) = default;
TProperties::~TProperties() = default;

TProperties &TProperties::operator=(const TProperties &other) {
  if (this != &other) entries_ = other.entries_;
  return *this;
}

bool TProperties::LoadFromStream(const char *text, int length) {
  entries_.clear();
  if (length < -1 || (!text && length != 0)) return false;
  size_t n = length == -1 ? std::strlen(text) : static_cast<size_t>(length);
  if (n == 0) return true;
  std::string_view all(text, n);
  // A final line end leaves no line behind it.
  if (all.back() == '\n') all.remove_suffix(1);
  bool ok = true;
  config::forEachPiece(all, "\n", [&](std::string_view line) {
    if (!ok) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return;
    ok = parseLine(entries_, line);
  });
  if (!ok) entries_.clear();
  return ok;
}

bool TProperties::Load(const std::string &path, bool create) {
  std::string content;
  if (!config::readDocumentFile(path, create, content)) return false;
  return LoadFromStream(content.c_str(), -1);
}

bool TProperties::Save(const std::string &path, const std::string &header) {
  // A file that would not load back as this document is not written.
  if (header.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return false;
  for (const auto &[k, v] : entries_)
    if (!lineFits(k, v)) return false;
  std::string content;
  if (!header.empty()) {
    content += '#';
    content += header;
    content += "\r\n";
  }
  content += ToString();
  return config::writeDocumentFile(path, content);
}

std::string TProperties::ToString() const {
  size_t total = 0;
  for (const auto &[k, v] : entries_) total += k.size() + v.size() + 3;
  std::string out;
  out.reserve(total);
  for (const auto &[k, v] : entries_) {
    out += k;
    out += '=';
    out += v;
    out += "\r\n";
  }
  return out;
}

std::string TProperties::GetProperty(const std::string &key, const std::string &defaultValue) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? defaultValue : it->second;
}

std::string TProperties::operator[](const std::string &key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? std::string() : it->second;
}

bool TProperties::AddProperty(const std::string &key, const std::string &value) {
  return entries_.emplace(key, value).second;
}

bool TProperties::ModifyProperty(const std::string &key, const std::string &value) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  it->second = value;
  return true;
}

void TProperties::RemoveProperty(const std::string &key) { entries_.erase(key); }

bool TProperties::ContainsKey(const std::string &key) const { return entries_.count(key) != 0; }

bool TProperties::IsEmpty() const { return entries_.empty(); }

int TProperties::GetSize() const { return static_cast<int>(entries_.size()); }

void TProperties::Clear() { entries_.clear(); }

std::string TProperties::GetKey(int index) const {
  auto it = at(entries_, index);
  return it == entries_.end() ? std::string() : it->first;
}

std::string TProperties::GetProperty(int index) const {
  auto it = at(entries_, index);
  return it == entries_.end() ? std::string() : it->second;
}

std::string TProperties::GetKey(const std::string &value) const {
  for (const auto &[k, v] : entries_)
    if (v == value) return k;
  return std::string();
}

int TProperties::IndexOf(const std::string &key) const {
  auto it = entries_.find(key);
  return static_cast<int>(std::distance(entries_.begin(), it));
}
