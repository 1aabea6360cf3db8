// The kit of every function that a C caller calls (the flat functions of
// libqlcrypt, the ZRBSign_* functions of a token library): one guard that
// keeps exceptions in, one writer of error texts, the output helpers, and
// platform::Secret for the wiped temporaries (PINs and keys given in). A flat
// function then reads as its argument checks, one call and its outputs.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "qlcrypt/platform/internal/caller_memory.h"
#include "qlcrypt/platform/internal/secret.h"

namespace exports {

// Bytes an error writer may write, its zero included (for libqlcrypt the
// QLCRYPT_ERROR_BUFFER_SIZE of its flat header).
constexpr size_t kErrorBufferSize = 256;

// Runs body and returns its result; any exception gives failure instead.
// Nothing is built while the exception is in flight, so it holds when memory
// has run out. Never throws.
template <typename R, typename Body>
R guard(R failure, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
  }
  return failure;
}

// The same for a function without a result.
template <typename Body>
void guard(Body &&body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// As guard(failure, body), but after an exception onFailure runs (once the
// exception is gone) and gives the result, e.g. to record an error text;
// should onFailure throw as well, the result is failure.
template <typename R, typename Body, typename OnFailure>
R guard(R failure, Body &&body, OnFailure &&onFailure) noexcept {
  try {
    return body();
  } catch (...) {
  }
  try {
    return onFailure();
  } catch (...) {
  }
  return failure;
}

// As guard(failure, body, onFailure), but onFailure takes whether memory ran
// out (the exception was std::bad_alloc), so that lack of memory is not told
// as some other failure.
template <typename R, typename Body, typename OnFailure>
R guardNotingMemory(R failure, Body &&body, OnFailure &&onFailure) noexcept {
  bool outOfMemory = false;
  try {
    return body();
  } catch (const std::bad_alloc &) {
    outOfMemory = true;
  } catch (...) {
  }
  try {
    return onFailure(outOfMemory);
  } catch (...) {
  }
  return failure;
}

// Writes text, up to its first zero byte, into a caller's error buffer of
// kErrorBufferSize bytes: cut before a GBK character that would not fit
// whole, always zero-terminated. Null buffers are ignored.
inline void writeError(char *buffer, std::string_view text) noexcept {
  if (!buffer) return;
  size_t n = 0;
  while (n < text.size() && text[n] != '\0') {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    const bool pair = c >= 0x81 && c <= 0xFE && n + 1 < text.size() && text[n + 1] != '\0';
    const size_t step = pair ? 2 : 1;
    if (n + step > kErrorBufferSize - 1) break;
    n += step;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}
inline void writeError(char *buffer, const char *text) noexcept {
  writeError(buffer, std::string_view(text ? text : ""));
}
inline void writeError(char *buffer, const std::string &text) noexcept {
  writeError(buffer, std::string_view(text));
}

// Byte data from a caller: a count of 0 or more, and a pointer unless it is 0.
inline bool validBytes(const void *p, int len) noexcept { return len >= 0 && (p || len == 0); }

// A copy of validBytes data.
inline std::string bytes(const void *p, int len) {
  return len > 0 ? std::string(static_cast<const char *>(p), static_cast<size_t>(len)) : std::string();
}

// Out buffer + length pointer: the buffer zeroed for the result's length and
// filled, the count stored. False (nothing written) for null pointers or a
// result too long for the count.
inline bool giveBuffer(std::string_view result, unsigned char *out, int *outLen) noexcept {
  if (!out || !outLen || result.size() > 0x7FFFFFFFu) return false;
  std::memset(out, 0, result.size());
  if (!result.empty()) std::memcpy(out, result.data(), result.size());
  *outLen = static_cast<int>(result.size());
  return true;
}

// Allocated output: the caller's memory when *out is set, else length + 1
// zero-filled bytes allocated for the caller (released through ordinal 4);
// the result copied in and its count stored. False (nothing written) for
// null pointers, a result too long for the count, or no memory.
inline bool giveAllocated(std::string_view result, unsigned char **out, int *outLen) noexcept {
  if (!out || !outLen || result.size() > 0x7FFFFFFEu) return false;
  unsigned char *buffer = *out;
  if (!buffer) {
    buffer = static_cast<unsigned char *>(platform::allocateForCaller(result.size() + 1));
    if (!buffer) return false;
    *out = buffer;
  }
  *outLen = static_cast<int>(result.size());
  std::memset(buffer, 0, result.size() + 1);
  if (!result.empty()) std::memcpy(buffer, result.data(), result.size());
  return true;
}

}  // namespace exports
