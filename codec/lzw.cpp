#include "codec/lzw.h"

#include <algorithm>
#include <cstring>

#include "text/exception.h"

#if defined(_MSC_VER)
#define LZW_HOT __forceinline
#else
#define LZW_HOT inline __attribute__((always_inline))
#endif

namespace {

// Bits still free (when writing) or unread (when reading) in the rack byte,
// for a bit mask 0x80 .. 0x01: 8 .. 1.
struct BitsLeftTable {
  unsigned char n[256] = {};
  constexpr BitsLeftTable() {
    for (int i = 0; i < 8; ++i) n[1 << i] = static_cast<unsigned char>(i + 1);
  }
};
constexpr BitsLeftTable kBitsLeft;
inline int bitsLeft(unsigned char mask) { return kBitsLeft.n[mask]; }

}  // namespace

TLzw::TLzw(int mode, const std::string &data)
    : code_width_(9),
      next_code_(kFirstCode),
      next_bump_code_(511),
      input_(data),
      input_position_(0),
      input_length_(data.size()),
      output_(kOutputBlock, kOutputBlock),
      bit_mask_(0x80),
      rack_(0),
      mode_(mode),
      pending_length_(0) {
  // Slots that a damaged stream reaches before they were ever filled read
  // as the byte 0, never as stale memory.
  std::memset(dict_, 0, sizeof dict_);
  std::memset(decode_stack_, 0, sizeof decode_stack_);
  std::memset(string_length_, 0, sizeof string_length_);
  InitDict();
}

void TLzw::InitDict() {
  for (int i = 0; i < kTableSize; ++i) dict_[i].code_value = -1;
  code_width_ = 9;
  next_code_ = kFirstCode;
  next_bump_code_ = 511;
}

void TLzw::Restart() {
  input_position_ = 0;
  bit_mask_ = 0x80;
  rack_ = 0;
  pending_length_ = 0;
  if (output_.GetLength() != 0) output_ = TStringBuffer(kOutputBlock, kOutputBlock);
  InitDict();
}

LZW_HOT int TLzw::FindSlot(int parent, int byte) const {
  int index = (byte << 7) ^ parent;
  const int offset = index == 0 ? 1 : kTableSize - index;
  for (;;) {
    const TDictElem &e = dict_[index];
    if (e.code_value == -1 || (e.parent_code == parent && e.character == byte)) return index;
    index -= offset;
    if (index < 0) index += kTableSize;
  }
}

inline void TLzw::Emit(unsigned char byte) {
  if (pending_length_ == kPendingSize) FlushPending();
  pending_[pending_length_++] = byte;
}

void TLzw::FlushPending() {
  output_.AppendBytes(reinterpret_cast<const char *>(pending_),
                      static_cast<size_t>(pending_length_));
  pending_length_ = 0;
}

LZW_HOT void TLzw::PutBits(uint32_t code, int width) {
  code &= (1u << width) - 1;
  const int free = bitsLeft(bit_mask_);
  if (width < free) {
    rack_ |= static_cast<int>(code << (free - width));
    bit_mask_ = static_cast<unsigned char>(bit_mask_ >> width);
    return;
  }
  width -= free;
  Emit(static_cast<unsigned char>(rack_ | static_cast<int>(code >> width)));
  while (width >= 8) {
    width -= 8;
    Emit(static_cast<unsigned char>(code >> width));
  }
  rack_ = static_cast<int>((code << (8 - width)) & 0xFF);
  bit_mask_ = static_cast<unsigned char>(0x80 >> width);
}

// Takes width bits from the input at (position, mask, rack); false when the
// input ends first. With four bytes at hand the code is cut out of them at
// once; near the end it is gathered byte by byte.
LZW_HOT bool TLzw::ReadBits(int width, size_t &position, unsigned char &mask, int &rack,
                           int &code) const {
  const unsigned char *in = reinterpret_cast<const unsigned char *>(input_.data());
  // mask 0x80: the rack is used up and the next bit is the first of in[position]
  const int used = mask == 0x80 ? 0 : 8 - bitsLeft(mask);
  const size_t first = mask == 0x80 ? position : position - 1;
  if (first + 4 <= input_length_) {
    const uint32_t word = (uint32_t{in[first]} << 24) | (uint32_t{in[first + 1]} << 16) |
                          (uint32_t{in[first + 2]} << 8) | in[first + 3];
    code = static_cast<int>((word << used) >> (32 - width));
    const int end = used + width;  // bits taken from in[first] on
    if (end % 8 == 0) {
      position = first + static_cast<size_t>(end / 8);
      rack = in[position - 1];
      mask = 0x80;
    } else {
      position = first + static_cast<size_t>(end / 8) + 1;
      rack = in[position - 1];
      mask = static_cast<unsigned char>(0x80 >> (end % 8));
    }
    return true;
  }
  uint32_t result = 0;
  while (width > 0) {
    if (mask == 0x80) {
      if (position >= input_length_) return false;
      rack = in[position++];
    }
    const int avail = bitsLeft(mask);
    const int take = width < avail ? width : avail;
    const uint32_t bits = static_cast<uint32_t>(rack & ((mask << 1) - 1)) >> (avail - take);
    result = (result << take) | bits;
    width -= take;
    mask = take == avail ? 0x80 : static_cast<unsigned char>(mask >> take);
  }
  code = static_cast<int>(result);
  return true;
}

LZW_HOT int TLzw::GetBits(int width) {
  int code;
  if (!ReadBits(width, input_position_, bit_mask_, rack_, code)) throw TException();
  return code;
}

int TLzw::decode_string(int position, int code) {
  while (code > 255) {
    // Room for this byte and the string's first byte; a loop of strings
    // that point at each other ends here too.
    if (position >= kTableSize - 1 || code >= kTableSize) return -1;
    const TDictElem &e = dict_[code];
    decode_stack_[position++] = e.character;
    code = e.parent_code;
  }
  if (code < 0) return -1;
  decode_stack_[position++] = static_cast<unsigned char>(code);
  return position;
}

int TLzw::find_child_node(int parent, int byte) const { return FindSlot(parent, byte); }
void TLzw::OutputBits(uint32_t code, int width) { PutBits(code, width); }
int TLzw::InputBits(int width) { return GetBits(width); }

std::string TLzw::Compress() {
  if (mode_ == 2) return std::string();
  Restart();
  const unsigned char *in = reinterpret_cast<const unsigned char *>(input_.data());
  int string_code = kEndOfStream;
  if (input_length_ > 0) {
    string_code = in[0];
    input_position_ = 1;
  }
  for (; input_position_ < input_length_; ++input_position_) {
    const int x = in[input_position_];
    const int index = FindSlot(string_code, x);
    TDictElem &slot = dict_[index];
    if (slot.code_value != -1) {
      string_code = slot.code_value;
      continue;
    }
    slot.code_value = next_code_++;
    slot.parent_code = string_code;
    slot.character = static_cast<unsigned char>(x);
    PutBits(static_cast<uint32_t>(string_code), code_width_);
    if (next_code_ >= 0x8000) {
      PutBits(kFlushCode, code_width_);
      InitDict();
    } else if (next_code_ > next_bump_code_) {
      PutBits(kBumpCode, code_width_);
      ++code_width_;
      next_bump_code_ = next_bump_code_ * 2 + 1;
    }
    string_code = x;
  }
  PutBits(static_cast<uint32_t>(string_code), code_width_);
  PutBits(kEndOfStream, code_width_);
  if (bit_mask_ != 0x80) {
    Emit(static_cast<unsigned char>(rack_));
    rack_ = 0;
    bit_mask_ = 0x80;
  }
  FlushPending();
  return output_.ToString();
}

// Every dictionary string is an earlier string of the output followed by
// one byte, and that string plus the byte stand in the output already, one
// after the other. So a slot keeps, besides its parent and byte, where its
// string starts in the output (counted from the last reset; in the slot's
// code value) and how long it is, and a code's string is copied from there
// instead of being walked through its parents.
std::string TLzw::Expand() {
  if (mode_ == 1) return std::string();
  Restart();
  std::string out;
  size_t used = 0;
  // Room for n more bytes and a 16-byte overshoot of the short copies.
  auto room = [&out, &used](size_t n) {
    if (used + n + 16 > out.size()) out.resize(std::max(out.size() * 2, used + n + 65536));
  };
  // The codes are read by bit position here; the bit mask and rack follow
  // at the end.
  const unsigned char *in = reinterpret_cast<const unsigned char *>(input_.data());
  const size_t total_bits = input_length_ * 8;
  size_t bit = 0;
  auto next_code = [&](int width) {
    const size_t byte = bit >> 3;
    int code;
    if (byte + 4 <= input_length_) {
      const uint32_t word = (uint32_t{in[byte]} << 24) | (uint32_t{in[byte + 1]} << 16) |
                            (uint32_t{in[byte + 2]} << 8) | in[byte + 3];
      code = static_cast<int>((word << (bit & 7)) >> (32 - width));
    } else {
      if (bit + static_cast<size_t>(width) > total_bits) {
        SyncBits(total_bits);
        throw TException();
      }
      code = 0;
      for (int i = 0; i < width; ++i) {
        const size_t b = bit + static_cast<size_t>(i);
        code = (code << 1) | ((in[b >> 3] >> (7 - (b & 7))) & 1);
      }
    }
    bit += static_cast<size_t>(width);
    return code;
  };
  try {
    for (;;) {
      // A fresh dictionary: at the start and after every flush code.
      InitDict();
      const size_t epoch = used;
      int old_code = next_code(code_width_);
      if (old_code == kEndOfStream) break;
      unsigned char character = static_cast<unsigned char>(old_code);
      room(1);
      out[used++] = static_cast<char>(character);
      size_t prev_start = used - 1, prev_length = 1;  // old code's string in the output
      bool flushed = false;
      while (!flushed) {
        const int new_code = next_code(code_width_);
        if (new_code == kEndOfStream) {
          SyncBits(bit);
          out.resize(used);
          return out;
        }
        if (new_code == kFlushCode) {
          flushed = true;
          continue;
        }
        if (new_code == kBumpCode) {
          if (++code_width_ > kMaxBits) return std::string();
          continue;
        }
        const size_t start = used;
        if (new_code < 256) {
          room(1);
          out[used++] = static_cast<char>(new_code);
        } else {
          size_t from, length;
          if (new_code >= next_code_) {
            // Not yet defined: old code's string plus its own first byte.
            from = prev_start;
            length = prev_length;
          } else {
            from = epoch + static_cast<size_t>(dict_[new_code].code_value);
            length = string_length_[new_code];
          }
          room(length + 1);
          char *dst = &out[used];
          const char *src = out.data() + from;
          if (length <= 16 && dst - src >= 16)
            std::memcpy(dst, src, 16);
          else
            std::memmove(dst, src, length);
          used += length;
          if (new_code >= next_code_) out[used++] = static_cast<char>(character);
        }
        character = static_cast<unsigned char>(out[start]);
        // The encoder flushes before it runs out of 15-bit codes; strings of
        // one epoch stay below 2^16 bytes and their starts below 2^31.
        if (next_code_ > kMaxCode || prev_length >= 0xFFFF || prev_start - epoch > 0x7FFFFFFF)
          return std::string();
        TDictElem &slot = dict_[next_code_];
        slot.code_value = static_cast<int32_t>(prev_start - epoch);
        slot.parent_code = old_code;
        slot.character = character;
        string_length_[next_code_] = static_cast<uint16_t>(prev_length + 1);
        ++next_code_;
        old_code = new_code;
        prev_start = start;
        prev_length = used - start;
      }
    }
  } catch (const TException &) {
    return std::string();
  }
  SyncBits(bit);
  out.resize(used);
  return out;
}

// Input position, bit mask and rack as reading bit by bit up to bit leaves them.
void TLzw::SyncBits(size_t bit) {
  input_position_ = (bit + 7) / 8;
  bit_mask_ = static_cast<unsigned char>(0x80 >> (bit % 8));
  if (input_position_ > 0) rack_ = static_cast<unsigned char>(input_[input_position_ - 1]);
}
