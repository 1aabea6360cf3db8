#include "tools/base64_stream.h"

#include "qlcrypt/codec/base64.h"

namespace cli {
namespace {

// Pieces of at least this many bytes go to the library at once.
constexpr size_t kPiece = 3u << 18;
// Texts up to this length are decoded in one call, as they are: the
// library's room rule can end a text of a few characters early.
constexpr size_t kWhole = 1u << 16;

bool inAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void Base64Encoder::take(const unsigned char *p, size_t n) {
  taken_ = taken_ || n > 0;
  pending_.append(reinterpret_cast<const char *>(p), n);
  if (pending_.size() >= kPiece) flush();
}

// Whole groups of 3 bytes encode alone to the text they have in the whole.
void Base64Encoder::flush() {
  size_t whole = pending_.size() / 3 * 3;
  if (whole == 0) return;
  emit_(Base64::Encode(pending_.substr(0, whole)));
  pending_.erase(0, whole);
}

void Base64Encoder::finish() {
  flush();
  if (!pending_.empty()) emit_(Base64::Encode(pending_));
  pending_.clear();
}

void Base64Decoder::take(const unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (isWhite(c)) continue;
    ++symbols_;
    if (c == '=')
      ++pads_;
    else if (!inAlphabet(c) || pads_)
      misplaced_ = true;
  }
  if (!streaming_) {
    whole_.append(reinterpret_cast<const char *>(p), n);
    if (whole_.size() <= kWhole) return;
    streaming_ = true;
    std::string text;
    text.swap(whole_);
    scan(text);
    return;
  }
  scan(std::string_view(reinterpret_cast<const char *>(p), n));
}

void Base64Decoder::scan(std::string_view text) {
  for (unsigned char c : text) {
    if (ended_) {
      if (afterPad_ < 0) afterPad_ = c;
      break;
    }
    if (inAlphabet(c))
      groups_ += static_cast<char>(c);
    else if (c == '=')
      ended_ = true;
  }
  decodeGroups();
}

// Whole groups of the alphabet decode alone to the bytes they give in the
// whole.
void Base64Decoder::decodeGroups() {
  size_t whole = groups_.size() / 4 * 4;
  if (whole == 0) return;
  std::string bytes = Base64::Decode(groups_.substr(0, whole));
  groups_.erase(0, whole);
  decoded_ += bytes.size();
  emit_(bytes);
}

bool Base64Decoder::finish() {
  if (!streaming_) {
    std::string bytes = Base64::Decode(whole_);
    if (bytes.empty()) return false;
    emit_(bytes);
    return true;
  }
  // The last group as the library ends a text: two characters need "==",
  // three take their two bytes as they are.
  switch (groups_.size()) {
    case 0: return decoded_ > 0;
    case 2:
      if (!ended_ || afterPad_ != '=') return false;
      emit_(Base64::Decode(groups_ + "=="));
      return true;
    case 3: emit_(Base64::Decode(groups_ + "=")); return true;
    default: return false;
  }
}

}  // namespace cli
