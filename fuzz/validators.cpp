// Field validators over any bytes: nothing fails, and the answers agree with
// each other where one form is part of another.
#include "fuzz/fuzz_check.h"
#include "qlcrypt/validate/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 || size < 2) return 0;
  const int a = static_cast<signed char>(data[0]);
  const int b = static_cast<signed char>(data[1]);
  const std::string in = fuzz::bytes(data + 2, size - 2);

  (void)Min(a, b);
  (void)IsName(in);
  (void)IsCertNo(in);
  (void)IsTelphone(in);
  (void)IsProvince(in);
  (void)IsCity(in);
  (void)IsSimplePasswd(in);
  (void)IsDateA(a * 100 + b, a, b);
  (void)CheckLength(in, a, b);
  const bool digits = IsAllDigit(in);
  if (IsDate(in)) FUZZ_CHECK(in.size() == 8 && digits);
  if (IsTime(in)) FUZZ_CHECK(in.size() == 6 && digits);
  if (IsMobil(in)) FUZZ_CHECK(in.size() == 11 && digits);
  if (IsAccount(in)) FUZZ_CHECK(IsAlphanumeric(in) && in.size() >= 11 && in.size() <= 35);
  if (IsAlphanumeric(in)) FUZZ_CHECK(IsAllChar(in));
  if (IsEmail(in)) FUZZ_CHECK(in.size() <= 35 && in.find('@') != std::string::npos);
  if (IsCurrency(in)) FUZZ_CHECK(!in.empty() && in.size() <= 17);
  if (digits && in.size() == 8) {
    const int year = std::stoi(in.substr(0, 4)), month = std::stoi(in.substr(4, 2));
    FUZZ_CHECK(IsDate(in) == IsDateA(year, month, std::stoi(in.substr(6, 2))));
  }
  return 0;
}
