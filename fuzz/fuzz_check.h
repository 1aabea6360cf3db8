// Shared by the fuzzers: a check that stops the run with a message (libFuzzer
// then saves the input), and a view of the input as a byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

namespace fuzz {

inline std::string bytes(const uint8_t *data, size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

// Takes a short prefix off the input: its length in the first byte (modulo
// max + 1), so that one input picks both a separator and a text.
inline std::string takePrefix(const uint8_t *&data, size_t &size, size_t max) {
  if (size == 0) return std::string();
  size_t n = data[0] % (max + 1);
  ++data;
  --size;
  if (n > size) n = size;
  std::string p(reinterpret_cast<const char *>(data), n);
  data += n;
  size -= n;
  return p;
}

}  // namespace fuzz

#include <unistd.h>

namespace fuzz {

// A folder of this process for the fuzzers that go through files; in memory
// when the system offers /dev/shm. Left behind for the system to clear.
inline const std::string &scratchDir() {
  static const std::string dir = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string t = base + "/qlcrypt-fuzz-XXXXXX";
    if (!mkdtemp(&t[0])) std::abort();
    return t;
  }();
  return dir;
}

}  // namespace fuzz
