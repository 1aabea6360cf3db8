// TLzw: LZW compression of byte strings with variable-width codes (9 to 15
// bits), three control codes and an open-hash dictionary of 35023 slots.
//
// The compressed form has no header: it is the packed code stream itself.
// Codes are written most significant bit first into bytes filled from their
// most significant bit; the last byte is padded with zero bits.
//
//   0-255  a single byte        257  bump: one bit wider from the next code
//   256    end of stream        258  flush: dictionary reset, back to 9 bits
//   259 .. dictionary strings in order of creation
//
// One object handles one input string. Mode 1 allows only Compress, mode 2
// only Expand, any other mode both. Each call works from the start of the
// input, so calling it again gives the same result. The dictionary and the
// decode stack live inside the object (about 530 KB): nothing is allocated
// per code. Compressed output grows in blocks of 20000 bytes; expanded
// output in one buffer that doubles, since expansion copies each string
// from where it stands earlier in the output.
//
// Compression looks strings up in tables of its own (about 520 KB, taken
// once per object that may compress: mode other than 2) instead of the
// dictionary, and writes the dictionary from them at each reset and at the
// end, so that after Compress every slot of it (free slots too) reads as
// the probing algorithm with the dictionary alone leaves it.
//
// Threads: an object has no lock; one thread uses it at a time (Compress and
// Expand work in its own dictionary and tables). Distinct objects may be
// used from different threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/string_buffer.h"

// a string of the dictionary: its code, its prefix and last byte
struct TDictElem {
  int32_t code_value;   // -1: free slot
  int32_t parent_code;  // code of the string without its last byte
  unsigned char character;  // last byte of the string
};

class QLCRYPT_API TLzw {
 public:
  static constexpr int kTableSize = 35023;  // slots of the dictionary (a prime)
  static constexpr int kEndOfStream = 256;  // code that ends the stream
  static constexpr int kBumpCode = 257;  // code that widens the codes by one bit
  static constexpr int kFlushCode = 258;  // code that empties the dictionary
  static constexpr int kFirstCode = 259;  // first code of a string
  static constexpr int kMaxCode = 0x7FFF;  // largest code of 15 bits
  static constexpr int kMaxBits = 15;  // widest code

  TLzw(int mode, const std::string &data);  // mode 1 compresses data, mode 2 expands it
  TLzw(const TLzw &other) = default;
  TLzw &operator=(const TLzw &other) = default;
  ~TLzw() = default;

  // The compressed bytes of the input; empty in mode 2.
  std::string Compress();
  // The expanded bytes of the input; empty in mode 1, and empty when the
  // stream ends before its end code or is found damaged (a bump past 15
  // bits, or more strings than 15-bit codes can name without a flush). A
  // code the dictionary never held gives a wrong expansion, not an error.
  std::string Expand();

 protected:
  void InitDict();  // empties the dictionary
  TDictElem &DICT(int index) { return dict_[index]; }  // the dictionary slot index
  // The slot of the string (parent, byte): the slot holding it, or the
  // free slot where it belongs.
  int find_child_node(int parent, int byte) const;
  // Pushes the bytes of code's string on the decode stack from position
  // on, last byte first; returns the new position, or -1 when the string
  // does not fit on the stack (a damaged stream).
  int decode_string(int position, int code);
  void OutputBits(uint32_t code, int width);
  // Raises TException (empty message) when the input ends.
  int InputBits(int width);

 private:
  void Restart();
  void SyncBits(size_t bit);
  bool ReadBits(int width, size_t &position, unsigned char &mask, int &rack, int &code) const;
  // The working forms of find_child_node, OutputBits and InputBits.
  int FindSlot(int parent, int byte) const;
  // The free slot where (parent, byte) goes when the dictionary does not
  // hold it: the first free slot of its probe sequence.
  int FreeSlot(int parent, int byte) const;
  void PutBits(uint32_t code, int width);
  int GetBits(int width);
  void Emit(unsigned char byte);
  void FlushPending();

  // Compression's look-up tables (lzw.cpp). Each object has its own; a copy
  // or an assigned object gets fresh ones, since nothing in them outlives
  // one Compress call.
  struct FastTables;
  static FastTables *NewFastTables();
  static void DeleteFastTables(FastTables *tables);
  void FillDict(uint32_t from, uint32_t to, bool withCodes);
  void ClearFastTables(uint32_t count);
  class FastTablesHolder {
   public:
    explicit FastTablesHolder(bool wanted) : p_(wanted ? NewFastTables() : nullptr) {}
    FastTablesHolder(const FastTablesHolder &other)
        : p_(other.p_ ? NewFastTables() : nullptr) {}
    FastTablesHolder &operator=(const FastTablesHolder &other) {
      if (other.p_ && !p_) p_ = NewFastTables();
      return *this;
    }
    ~FastTablesHolder() { DeleteFastTables(p_); }
    FastTables *get() {
      if (!p_) p_ = NewFastTables();
      return p_;
    }
    FastTables *peek() const { return p_; }

   private:
    FastTables *p_;
  };

  // Bytes written by OutputBits wait here and go to the output a few
  // thousand at a time.
  static constexpr int kPendingSize = 4096;
  static constexpr int kOutputBlock = 20000;

  int code_width_;
  unsigned char decode_stack_[kTableSize];
  int next_code_;
  int next_bump_code_;
  TDictElem dict_[kTableSize];
  std::string input_;
  size_t input_position_;
  size_t input_length_;
  TStringBuffer output_;
  unsigned char bit_mask_;
  int rack_;
  int mode_;
  int pending_length_;
  // Expansion only: the length of each slot's string.
  uint16_t string_length_[kTableSize];
  unsigned char pending_[kPendingSize];
  FastTablesHolder fast_;
};
