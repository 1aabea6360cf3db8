// LZW expansion of any bytes: never fails other than by an empty result,
// and expanding again gives the same bytes.
#include <memory>

#include "qlcrypt/codec/lzw.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each code can stand for a string one byte longer than the last, so the
  // output grows with the square of the input: 4 KiB gives some megabytes.
  if (size > 4096) return 0;
  auto lzw = std::make_unique<TLzw>(2, fuzz::bytes(data, size));
  const std::string first = lzw->Expand();
  FUZZ_CHECK(lzw->Expand() == first);
  FUZZ_CHECK(lzw->Compress().empty());
  return 0;
}
