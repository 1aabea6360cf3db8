// Base64 text form: Decode of any text, and Encode/Decode of any bytes; the
// portable path gives the same as the vector kernels.
#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/internal/base64_simd.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  const std::string in = fuzz::bytes(data, size);

  const std::string decoded = Base64::Decode(in);
  FUZZ_CHECK(decoded.size() <= in.size() * 3 / 4);
  if (!decoded.empty()) FUZZ_CHECK(Base64::Decode(Base64::Encode(decoded)) == decoded);

  const std::string encoded = Base64::Encode(in);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  FUZZ_CHECK(Base64::Decode(encoded) == in);

  base64_simd::usePortable(true);
  FUZZ_CHECK(Base64::Decode(in) == decoded);
  FUZZ_CHECK(Base64::Encode(in) == encoded);
  base64_simd::usePortable(false);
  return 0;
}
