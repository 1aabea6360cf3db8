/*
 * Stores appended bytes in a linked chain of blocks, where the write pointer, fill count and
 * capacity describe the last block only. A block that becomes full is followed by a new one at
 * once, so between calls the last block has room for at least one byte and every earlier block is
 * full. The appends rely on the first fact; the length and the assembled text rely on the second.
 */
#include "qlcrypt/text/string_buffer.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

TStringBuffer::TStringBuffer() { Init(20000, 10000); }

TStringBuffer::TStringBuffer(int firstBlockSize, int growthBlockSize) {
  Init(firstBlockSize, growthBlockSize);
}

// Overwrites the pointers without freeing anything, so it may run only on a new object or after
// FreeAll.
void TStringBuffer::Init(int firstBlockSize, int growthBlockSize) {
  firstSize_ = firstBlockSize;
  growthSize_ = growthBlockSize;
  first_ = new Node{nullptr, new char[static_cast<size_t>(firstSize_)]};
  current_ = first_;
  write_ = first_->bytes;
  used_ = 0;
  blocksAdded_ = 0;
  capacity_ = firstSize_;
}

TStringBuffer::~TStringBuffer() { FreeAll(); }

// Leaves the write pointer and the counters stale; Init must follow before the buffer is used
// again.
void TStringBuffer::FreeAll() {
  for (Node *n = first_; n;) {
    Node *next = n->next;
    delete[] n->bytes;
    delete n;
    n = next;
  }
  first_ = current_ = nullptr;
}

TStringBuffer::TStringBuffer(const TStringBuffer &other) {
  Init(other.firstSize_, other.growthSize_);
  // The cast is needed because ToString is not const, though it changes nothing in the buffer.
  std::string content = const_cast<TStringBuffer &>(other).ToString();
  AppendBytes(content.data(), content.size());
}

TStringBuffer &TStringBuffer::operator=(const TStringBuffer &other) {
  if (this == &other) return *this;
  std::string content = const_cast<TStringBuffer &>(other).ToString();
  FreeAll();
  // Takes over the other buffer's block sizes too, so later growth follows them.
  Init(other.firstSize_, other.growthSize_);
  AppendBytes(content.data(), content.size());
  return *this;
}

void TStringBuffer::Grow() {
  Node *n = new Node{nullptr, new char[static_cast<size_t>(growthSize_)]};
  current_->next = n;
  current_ = n;
  ++blocksAdded_;
  write_ = n->bytes;
  used_ = 0;
  capacity_ = growthSize_;
}

void TStringBuffer::Append(char c) {
  *write_ = c;
  ++used_;
  if (used_ == capacity_)
    Grow();
  else
    ++write_;
}

void TStringBuffer::Append(std::string s) { AppendBytes(s.data(), s.size()); }

// Byte-for-byte the same as appending each byte alone, a block at a time.
void TStringBuffer::AppendBytes(const char *p, size_t n) {
  while (n > 0) {
    // At least 1, because a full block never stays current; each round therefore makes progress.
    size_t room = static_cast<size_t>(capacity_ - used_);
    size_t k = n < room ? n : room;
    std::memcpy(write_, p, k);
    used_ += static_cast<int>(k);
    p += k;
    n -= k;
    if (used_ == capacity_)
      Grow();
    else
      write_ += k;
  }
}

// The length counted in 64 bits: a text may outgrow what GetLength reports.
uint64_t TStringBuffer::Total() const {
  if (blocksAdded_ == 0) return static_cast<uint64_t>(used_);
  // With sizes 2 and 3, "abcdefg" fills the first block and one growth block and leaves 2 bytes in
  // the next: 2 + 1 * 3 + 2 = 7.
  return static_cast<uint64_t>(firstSize_) +
         static_cast<uint64_t>(blocksAdded_ - 1) * static_cast<uint64_t>(growthSize_) +
         static_cast<uint64_t>(used_);
}

int TStringBuffer::GetLength() {
  const uint64_t total = Total();
  return total > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

std::string TStringBuffer::ToString() {
  std::string r;
  try {
    const uint64_t total = Total();
    // Checked first because resize throws a different exception for such a size, which the handler
    // below would not catch.
    if (total > r.max_size()) return std::string();
    r.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc &) {
    return std::string();
  }
  char *out = r.empty() ? nullptr : &r[0];
  if (blocksAdded_ == 0) {
    if (used_) std::memcpy(out, first_->bytes, static_cast<size_t>(used_));
    return r;
  }
  std::memcpy(out, first_->bytes, static_cast<size_t>(firstSize_));
  out += firstSize_;
  Node *n = first_->next;
  // Copies the full growth blocks only and leaves n on the last one, which may still be empty.
  for (int i = 0; i < blocksAdded_ - 1; ++i, n = n->next) {
    std::memcpy(out, n->bytes, static_cast<size_t>(growthSize_));
    out += growthSize_;
  }
  if (used_) std::memcpy(out, n->bytes, static_cast<size_t>(used_));
  return r;
}
