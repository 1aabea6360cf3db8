// TStringBuffer: an append-only byte buffer made of a chain of fixed blocks.
// Nothing written is ever moved; the text is assembled once, in ToString.
// Block sizes must be at least 1. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API TStringBuffer {
 public:
  TStringBuffer();  // 20000 / 10000, the sizes every caller takes
  TStringBuffer(int firstBlockSize, int growthBlockSize);  // sizes of the first and of each further block
  ~TStringBuffer();
  // Copies the other buffer's content into blocks of this buffer's own.
  TStringBuffer(const TStringBuffer &other);
  TStringBuffer &operator=(const TStringBuffer &other);

  void Append(char c);  // appends one byte
  void Append(std::string s);  // appends the bytes of s
  void operator+=(const char &c) { Append(c); }  // appends one byte
  void operator+=(const std::string &s) { AppendBytes(s.data(), s.size()); }  // appends the bytes of s
  void AppendBytes(const char *p, size_t n);  // appends n bytes from p

  // The length in bytes; INT_MAX for a text of more bytes than that.
  int GetLength();
  // The whole text.
  std::string ToString();

 private:
  uint64_t Total() const;
  struct Node {
    Node *next;
    char *bytes;
  };
  void Grow();
  void FreeAll();
  void Init(int firstBlockSize, int growthBlockSize);

  Node *first_ = nullptr;
  Node *current_ = nullptr;
  char *write_ = nullptr;
  int used_ = 0;
  int firstSize_ = 0;
  int growthSize_ = 0;
  int blocksAdded_ = 0;
  int capacity_ = 0;
};
