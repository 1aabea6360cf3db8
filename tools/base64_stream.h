// Base64 in pieces: the same text and bytes as the library's one call over
// the whole (Base64::Encode, Base64::Decode), with memory that does not grow
// with the input and no limit on its size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

using Emit = std::function<void(std::string_view)>;

// Takes bytes, gives their Base64 text (no line breaks) to emit in pieces:
// whole groups of 3 bytes as they come, the tail with its "=" at finish().
class Base64Encoder {
 public:
  explicit Base64Encoder(Emit emit) : emit_(std::move(emit)) {}
  void take(const unsigned char *p, size_t n);
  void finish();
  bool empty() const { return !taken_; }

 private:
  void flush();
  Emit emit_;
  std::string pending_;
  bool taken_ = false;
};

// Takes Base64 text, gives its bytes to emit in pieces, as Base64::Decode
// reads the whole: what is not of the alphabet is skipped, the first "="
// ends the text. finish() tells whether the whole decodes (false where the
// one call gives nothing: a text that ends inside a group, or decodes to no
// bytes): what was emitted is then to be thrown away. Also checks the text
// against the strict form (the alphabet in groups of four, at most two
// "=" at the end only, white space anywhere).
class Base64Decoder {
 public:
  explicit Base64Decoder(Emit emit) : emit_(std::move(emit)) {}
  void take(const unsigned char *p, size_t n);
  bool finish();
  // After finish(): the text has the strict form.
  bool strict() const { return !misplaced_ && symbols_ % 4 == 0 && pads_ <= 2; }
  // After finish(): the text holds nothing but white space.
  bool blank() const { return symbols_ == 0; }

 private:
  void scan(std::string_view text);
  void decodeGroups();
  Emit emit_;
  // A short text is kept whole and decoded in one call.
  std::string whole_;
  bool streaming_ = false;
  std::string groups_;   // characters of the alphabet not yet decoded
  bool ended_ = false;   // the first "=" was seen
  int afterPad_ = -1;    // the character after it: -1 none yet, else the byte
  size_t decoded_ = 0;
  // The strict form's counts.
  size_t symbols_ = 0, pads_ = 0;
  bool misplaced_ = false;
};

}  // namespace cli
