// Base64 buffer form with every room from none to more than enough: the
// result stays inside the room (each buffer is exactly that size, so the
// address sanitizer sees one byte too many), and what it holds is the start
// of the whole result.
#include <cstring>
#include <memory>

#include "qlcrypt/codec/base64.h"
#include "fuzz/fuzz_check.h"

namespace {

std::unique_ptr<char[]> room(int n) { return std::unique_ptr<char[]>(new char[static_cast<size_t>(n)]); }

void encodeEveryRoom(const std::string &in) {
  const int whole = static_cast<int>((in.size() + 2) / 3 * 4);
  std::string data = in;  // the interface takes non-const bytes
  auto *bytes = reinterpret_cast<unsigned char *>(&data[0]);
  const int len = static_cast<int>(data.size());
  const std::string expected = Base64::Encode(in);
  for (int n = 0; n <= whole + 3; ++n) {
    auto buf = room(n);
    int written = Base64::base64_Encoding(bytes, len, buf.get(), n);
    FUZZ_CHECK(written == 0 || written == whole);
    FUZZ_CHECK(written <= n);
    if (written > 0) {
      FUZZ_CHECK(std::memcmp(buf.get(), expected.data(), static_cast<size_t>(written)) == 0);
      if (written < n - 1) FUZZ_CHECK(buf[written] == '\0');
    }
  }
  FUZZ_CHECK(data == in);
}

void decodeEveryRoom(const std::string &in) {
  std::string text = in;
  const int len = static_cast<int>(text.size());
  auto full = room(len + 3);
  const int whole = Base64::base64_Decoding(&text[0], len, reinterpret_cast<unsigned char *>(full.get()), len + 3);
  FUZZ_CHECK(whole >= 0 && whole <= len);
  for (int n = 0; n <= len + 3; ++n) {
    auto buf = room(n);
    int written = Base64::base64_Decoding(&text[0], len, reinterpret_cast<unsigned char *>(buf.get()), n);
    FUZZ_CHECK(written >= 0 && written <= n);
    // Short of room, the groups decoded so far come back even from a text
    // that is rejected whole; otherwise they start the whole result.
    if (written > 0 && whole > 0) {
      FUZZ_CHECK(written <= whole);
      FUZZ_CHECK(std::memcmp(buf.get(), full.get(), static_cast<size_t>(written)) == 0);
    }
  }
  FUZZ_CHECK(text == in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 512) return 0;
  const std::string in = fuzz::bytes(data, size);
  encodeEveryRoom(in);
  decodeEveryRoom(in);
  return 0;
}
