// LZW: Expand gives back exactly what Compress was given, and a second
// Compress of the same object gives the same stream.
#include <memory>

#include "qlcrypt/codec/lzw.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const std::string in = fuzz::bytes(data, size);
  auto packer = std::make_unique<TLzw>(1, in);
  const std::string packed = packer->Compress();
  FUZZ_CHECK(packer->Compress() == packed);
  FUZZ_CHECK(packer->Expand().empty());
  auto unpacker = std::make_unique<TLzw>(2, packed);
  FUZZ_CHECK(unpacker->Expand() == in);
  return 0;
}
