#include "qlcrypt/codec/lzw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/internal/byte_order.h"
#include "qlcrypt/text/exception.h"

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

// Compression's look-up tables. A string of two bytes (a, b) is found at
// pairs[a * 256 + b]. A longer one, parent code p and last byte b, in the
// open hash longer[]: its home slot is p ^ kByteSpread[b], so that the
// address follows from the parent code in one step, the byte's part being
// ready beforehand. A slot keeps the string's code, its byte and its probe
// distance from home, which together with the slot give its parent back;
// probing steps 1, 2, 3, ... slots on (the byte spreads and the codes of a
// dictionary are both dense, so probing slot after slot would pile strings
// up). The table is at most half full. A string that would land more than
// kMaxDistance probes from home is not stored; from then on to the next
// reset the longer strings are searched in the dictionary itself.
// A slot: code (15 bits) << kTagBits | distance (9 bits) << 8 | byte.
constexpr int kTagBits = 17;
constexpr uint32_t kTagMask = (1u << kTagBits) - 1;
constexpr int kByteBits = 8;
constexpr uint32_t kDistanceUnit = 1u << kByteBits;
constexpr uint32_t kMaxDistance = kTagMask >> kByteBits;
constexpr int kLongerBits = 16;
constexpr uint32_t kLongerMask = (1u << kLongerBits) - 1;
// Up to this many strings, a reset clears the tables entry by entry.
constexpr uint32_t kClearOneByOne = 4096;

// Fibonacci hashing of the byte to 16 bits.
struct ByteSpread {
  uint16_t h[256] = {};
  constexpr ByteSpread() {
    for (uint32_t b = 0; b < 256; ++b) h[b] = static_cast<uint16_t>((b * 0x9E3779B1u) >> 16);
  }
};
constexpr ByteSpread kByteSpread;

// Looks the string (parent, byte) up in longer[]: the slot's content when
// found (its code is content >> kTagBits), else 0 with i at the free slot
// where the string goes and tag what it keeps there besides its code (a
// distance above kMaxDistance: no room within reach).
QLCRYPT_FORCE_INLINE uint32_t probeLonger(const uint32_t *longer, uint32_t parent, uint32_t byte, uint32_t &i,
                             uint32_t &tag) {
  i = parent ^ kByteSpread.h[byte];
  tag = byte;
  for (;;) {
    const uint32_t s = longer[i];
    if (s == 0 || (s & kTagMask) == tag) return s;
    tag += kDistanceUnit;
    const uint32_t distance = tag >> kByteBits;
    if (distance > kMaxDistance) return 0;
    i = (i + distance) & kLongerMask;
  }
}

// Every byte value followed by 15 more readable bytes, the source of the
// expansion's 16-byte copies of a single byte.
struct SingleBytes {
  char b[256 + 16] = {};
  constexpr SingleBytes() {
    for (int i = 0; i < 256; ++i) b[i] = static_cast<char>(i);
  }
};
constexpr SingleBytes kSingleBytes;

}  // namespace

// pairs, longer and taken are all zero between Compress calls (dirty: a
// call ended early, by an exception). keys[k] is the key (parent * 256 +
// byte) of code kFirstCode + k of the current dictionary; taken marks the
// dictionary slots given out while it is written.
struct TLzw::FastTables {
  uint16_t pairs[1 << 16];
  uint32_t longer[1 << kLongerBits];
  uint32_t keys[kMaxCode + 1 - kFirstCode];
  uint64_t taken[(kTableSize + 63) / 64];
  bool dirty;
};

TLzw::FastTables *TLzw::NewFastTables() {
  void *p = std::calloc(1, sizeof(FastTables));
  if (!p) throw std::bad_alloc();
  return static_cast<FastTables *>(p);
}

void TLzw::DeleteFastTables(FastTables *tables) { std::free(tables); }

// The free slot FindSlot reaches for a string the dictionary lacks, found
// in the map of taken slots instead of the slots themselves.
QLCRYPT_FORCE_INLINE int TLzw::FreeSlot(int parent, int byte) const {
  const uint64_t *taken = fast_.peek()->taken;
  int index = (byte << 7) ^ parent;
  const int offset = index == 0 ? 1 : kTableSize - index;
  while ((taken[index >> 6] >> (index & 63)) & 1) {
    index -= offset;
    if (index < 0) index += kTableSize;
  }
  return index;
}

// Puts the strings of codes kFirstCode + from .. kFirstCode + to - 1, in
// that order, into the slots the dictionary gives them; with withCodes
// false only their parent and byte (the dictionary is being reset: every
// slot reads free, and what the reset leaves of them stays).
void TLzw::FillDict(uint32_t from, uint32_t to, bool withCodes) {
  FastTables &t = *fast_.peek();
  for (uint32_t k = from; k < to; ++k) {
    const int parent = static_cast<int>(t.keys[k] >> 8);
    const int byte = static_cast<int>(t.keys[k] & 0xFF);
    const int slot = FreeSlot(parent, byte);
    t.taken[slot >> 6] |= uint64_t{1} << (slot & 63);
    TDictElem &e = dict_[slot];
    if (withCodes) e.code_value = static_cast<int32_t>(kFirstCode + k);
    e.parent_code = parent;
    e.character = static_cast<unsigned char>(byte);
  }
}

// Back to all zero after count strings went into the tables: a few one by
// one, else all at once.
void TLzw::ClearFastTables(uint32_t count) {
  FastTables &t = *fast_.peek();
  std::memset(t.taken, 0, sizeof t.taken);
  if (count > kClearOneByOne) {
    std::memset(t.pairs, 0, sizeof t.pairs);
    std::memset(t.longer, 0, sizeof t.longer);
    return;
  }
  // A slot of longer is emptied only when all are found, since an emptied
  // slot would cut the probe sequence of the keys after it.
  uint32_t found[kClearOneByOne];
  uint32_t nfound = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t key = t.keys[k];
    uint32_t i, tag;
    if (key < (1u << 16))
      t.pairs[key] = 0;
    else if (probeLonger(t.longer, key >> 8, key & 0xFF, i, tag) != 0)
      found[nfound++] = i;
  }
  for (uint32_t k = 0; k < nfound; ++k) t.longer[found[k]] = 0;
}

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
      pending_length_(0),
      fast_(mode != 2) {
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

QLCRYPT_FORCE_INLINE int TLzw::FindSlot(int parent, int byte) const {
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

QLCRYPT_FORCE_INLINE void TLzw::PutBits(uint32_t code, int width) {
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
QLCRYPT_FORCE_INLINE bool TLzw::ReadBits(int width, size_t &position, unsigned char &mask, int &rack,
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

QLCRYPT_FORCE_INLINE int TLzw::GetBits(int width) {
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
  FastTables &t = *fast_.get();
  if (t.dirty) std::memset(&t, 0, sizeof t);
  t.dirty = true;
  const unsigned char *in = reinterpret_cast<const unsigned char *>(input_.data());
  const size_t n = input_length_;

  // Codes wait in a 64-bit accumulator, the oldest bit highest, and leave
  // it 32 bits at a time for pending_ (filled up to plen, kept in a local
  // while the loop runs).
  uint64_t acc = 0;
  int nbits = 0;
  int plen = 0;
  auto put = [&](uint32_t code, int width) {
    acc = (acc << width) | code;
    nbits += width;
    if (nbits >= 32) {
      nbits -= 32;
      if (plen > kPendingSize - 4) {
        pending_length_ = plen;
        FlushPending();
        plen = 0;
      }
      platform::storeBigEndian32(pending_ + plen, static_cast<uint32_t>(acc >> nbits));
      plen += 4;
    }
  };

  // Strings are looked up in t.pairs and t.longer. The dictionary is only
  // written when it is reset (the parent and byte that the reset leaves in
  // the slots) and at the end, from t.keys: its slots follow from the order
  // of the strings alone. Only while the longer strings are searched in the
  // dictionary itself (no room in t.longer) is each string written at once.
  int width = 9;
  uint32_t next = kFirstCode;
  uint32_t bump = 511;
  bool direct = false;
  uint32_t code = n > 0 ? in[0] : static_cast<uint32_t>(kEndOfStream);
  for (size_t pos = 1; pos < n; ++pos) {
    const uint32_t x = in[pos];
    const uint32_t key = code << 8 | x;
    if (code < 256) {
      uint16_t &e = t.pairs[key];
      if (e != 0) {
        code = e;
        continue;
      }
      e = static_cast<uint16_t>(next);
    } else if (!direct) {
      uint32_t i, tag;
      const uint32_t s = probeLonger(t.longer, code, x, i, tag);
      if (s != 0) {
        code = s >> kTagBits;
        continue;
      }
      if ((tag >> kByteBits) <= kMaxDistance) {
        t.longer[i] = next << kTagBits | tag;
      } else {
        FillDict(0, next - kFirstCode, true);
        direct = true;
      }
    } else {
      const TDictElem &e = dict_[FindSlot(static_cast<int>(code), static_cast<int>(x))];
      if (e.code_value != -1) {
        code = static_cast<uint32_t>(e.code_value);
        continue;
      }
    }
    t.keys[next - kFirstCode] = key;
    if (direct) FillDict(next - kFirstCode, next + 1 - kFirstCode, true);
    put(code, width);
    ++next;
    if (next >= 0x8000) {
      put(kFlushCode, width);
      // The strings of this dictionary never reached the slots: they read
      // free already. What a free slot holds besides its code is not kept.
      if (direct) InitDict();
      ClearFastTables(next - kFirstCode);
      width = 9;
      next = kFirstCode;
      bump = 511;
      direct = false;
    } else if (next > bump) {
      put(kBumpCode, width);
      ++width;
      bump = bump * 2 + 1;
    }
    code = x;
  }
  put(code, width);
  put(kEndOfStream, width);
  if (!direct) FillDict(0, next - kFirstCode, true);
  ClearFastTables(next - kFirstCode);
  t.dirty = false;
  code_width_ = width;
  next_code_ = static_cast<int>(next);
  next_bump_code_ = static_cast<int>(bump);
  input_position_ = n;
  pending_length_ = plen;
  for (; nbits >= 8; nbits -= 8) Emit(static_cast<unsigned char>(acc >> (nbits - 8)));
  if (nbits > 0) Emit(static_cast<unsigned char>(acc << (8 - nbits)));
  rack_ = 0;
  bit_mask_ = 0x80;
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
  // The output's bytes, its size, the code width and the next code are
  // kept in locals (byte stores into the output could alias members and
  // would make them be read again for every code); the width and the next
  // code go back to the members whenever Expand returns.
  std::string out;
  char *buf = nullptr;
  size_t cap = 0, used = 0;
  int width = code_width_, next = next_code_;
  auto keep = [&] {
    code_width_ = width;
    next_code_ = next;
  };
  // Room for n more bytes and a 16-byte overshoot of the short copies.
  auto room = [&](size_t n) {
    if (used + n + 16 > cap) {
      out.resize(std::max(cap * 2, used + n + 65536));
      buf = &out[0];
      cap = out.size();
    }
  };
  // The codes are read by bit position here; the bit mask and rack follow
  // at the end.
  const unsigned char *in = reinterpret_cast<const unsigned char *>(input_.data());
  const size_t total_bits = input_length_ * 8;
  size_t bit = 0;
  auto next_code = [&]() {
    const size_t byte = bit >> 3;
    int code;
    if (byte + 4 <= input_length_) {
      code = static_cast<int>((platform::loadBigEndian32(in + byte) << (bit & 7)) >> (32 - width));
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
      width = code_width_;
      next = next_code_;
      const size_t epoch = used;
      int old_code = next_code();
      if (old_code == kEndOfStream) break;
      unsigned char character = static_cast<unsigned char>(old_code);
      room(1);
      buf[used++] = static_cast<char>(character);
      size_t prev_start = used - 1, prev_length = 1;  // old code's string in the output
      bool flushed = false;
      while (!flushed) {
        const int new_code = next_code();
        if (static_cast<unsigned>(new_code - kEndOfStream) < 3) {  // a control code
          if (new_code == kEndOfStream) {
            keep();
            SyncBits(bit);
            out.resize(used);
            return out;
          }
          if (new_code == kFlushCode) {
            flushed = true;
          } else if (++width > kMaxBits) {
            keep();
            return std::string();
          }
          continue;
        }
        const size_t start = used;
        if (new_code >= next) {
          // Not yet defined: old code's string plus its own first byte.
          room(prev_length + 1);
          std::memmove(buf + used, buf + prev_start, prev_length);
          used += prev_length;
          buf[used++] = static_cast<char>(character);
        } else {
          // A single byte is copied from kSingleBytes, a string from where
          // it stands in the output; both in one 16-byte copy when short.
          const bool single = new_code < 256;
          const size_t length = single ? 1 : string_length_[new_code];
          room(length);
          char *dst = buf + used;
          const char *src = single ? kSingleBytes.b + new_code
                                   : buf + epoch + static_cast<size_t>(dict_[new_code].code_value);
          // The first byte is taken from the source: reading it back from
          // the copy would wait for the copy.
          character = static_cast<unsigned char>(*src);
          if (length <= 16 && (single || static_cast<size_t>(dst - src) >= 16))
            std::memcpy(dst, src, 16);
          else
            std::memmove(dst, src, length);
          used += length;
        }
        // The encoder flushes before it runs out of 15-bit codes; strings of
        // one epoch stay below 2^16 bytes and their starts below 2^31.
        if (next > kMaxCode || prev_length >= 0xFFFF || prev_start - epoch > 0x7FFFFFFF) {
          keep();
          return std::string();
        }
        TDictElem &slot = dict_[next];
        slot.code_value = static_cast<int32_t>(prev_start - epoch);
        slot.parent_code = old_code;
        slot.character = character;
        string_length_[next] = static_cast<uint16_t>(prev_length + 1);
        ++next;
        old_code = new_code;
        prev_start = start;
        prev_length = used - start;
      }
    }
  } catch (const TException &) {
    keep();
    return std::string();
  }
  keep();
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
