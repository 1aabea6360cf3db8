// The configuration cipher's file reader: any bytes open only when they are
// a sealed file under the key (never by chance), what seal writes opens to
// the same bytes, and a sealed file with one byte changed or cut short does
// not open. The first byte picks the byte to change.
#include "fuzz/confcrypt_key.h"
#include "fuzz/fuzz_check.h"

using fuzz::kConfKey;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const size_t pick = data[0];
  const std::string in = fuzz::bytes(data + 1, size - 1);

  std::string out = "untouched";
  if (confcrypt::open(kConfKey, in, out)) {
    std::string again;
    std::string back;
    FUZZ_CHECK(confcrypt::seal(kConfKey, out, again) && confcrypt::open(kConfKey, again, back) && back == out);
  } else {
    FUZZ_CHECK(out.empty());
  }

  std::string sealed;
  FUZZ_CHECK(confcrypt::seal(kConfKey, in, sealed));
  FUZZ_CHECK(sealed.size() == in.size() + confcrypt::kHeaderSize + confcrypt::kTagSize);
  std::string plain;
  FUZZ_CHECK(confcrypt::open(kConfKey, sealed, plain) && plain == in);
  std::string changed = sealed;
  changed[pick * 131 % changed.size()] ^= static_cast<char>(1 + pick % 255);
  FUZZ_CHECK(!confcrypt::open(kConfKey, changed, plain));
  FUZZ_CHECK(!confcrypt::open(kConfKey, std::string_view(sealed).substr(0, sealed.size() - 1 - pick % sealed.size()), plain));
  return 0;
}
