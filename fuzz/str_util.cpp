// StrUtil over any bytes (a pattern taken from the front): nothing fails;
// Find answers a real match on a character boundary; cut positions stay
// within the text; trims leave no space at the ends.
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "qlcrypt/text/str_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1024 || size < 3) return 0;
  const int length = static_cast<signed char>(data[0]);
  const char fill = static_cast<char>(data[1]);
  data += 2, size -= 2;
  const std::string pattern = fuzz::takePrefix(data, size, 8);
  const std::string in = fuzz::bytes(data, size);

  FUZZ_CHECK(StrUtil::LowerCase(in).size() == in.size());
  FUZZ_CHECK(StrUtil::UpperCase(in).size() == in.size());
  const std::string trimmed = StrUtil::Trim(in);
  FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
  FUZZ_CHECK(StrUtil::Trim(trimmed) == trimmed);
  (void)StrUtil::TrimMultiLine(in);
  (void)StrUtil::ToInt(in);
  (void)StrUtil::ToString(static_cast<int>(static_cast<uint32_t>(length) * 0x1000001u));
  (void)StrUtil::FillChar(in, length, fill, length & 1);
  (void)StrUtil::CutStartChar(in, fill);
  (void)StrUtil::CutEndChar(in, fill);
  (void)StrUtil::CalTrimChar(in, length & 1, fill);

  const uint32_t at = StrUtil::Find(in, pattern);
  if (pattern.empty()) {
    FUZZ_CHECK(at == 0);
  } else if (at != 0xFFFFFFFFu) {
    FUZZ_CHECK(at + pattern.size() <= in.size() && in.compare(at, pattern.size(), pattern) == 0);
  }
  FUZZ_CHECK(StrUtil::Replace(in, "", pattern) == in);
  if (!pattern.empty()) FUZZ_CHECK(StrUtil::Replace(in, pattern, pattern) == in);

  const int cut = StrUtil::GetReturnPos(in, length);
  if (length >= 0) FUZZ_CHECK(cut >= 0 && cut <= length);

  double value = 0;
  if (in.size() >= sizeof value) {
    std::memcpy(&value, in.data(), sizeof value);
    (void)StrUtil::DoubleToString(value);
  }
  return 0;
}
