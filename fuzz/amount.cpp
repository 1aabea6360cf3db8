// Amount formats over any bytes: nothing fails, and an amount that the
// currency validator accepts (without "+", which the currency form lacks)
// keeps its value through the host and the formatted forms.
#include "fuzz/fuzz_check.h"
#include "qlcrypt/text/amount.h"
#include "qlcrypt/validate/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256) return 0;
  const std::string in = fuzz::bytes(data, size);
  (void)FormatINRT(in, true);
  (void)INRTToAs400(in);
  (void)As400ToCurrency(in);
  (void)As400ToStrF(in);
  (void)CurrencyToAs400(in);
  (void)CurrencyToStrF(in);
  (void)StrFToAs400(in);
  (void)StrFToCurrency(in);
  (void)StrToCurrency(in);
  (void)CurrencyToDouble(in);
  (void)StrFToDouble(in);
  (void)GetCurInteger(in);

  if (IsCurrency(in) && in[0] != '+') {
    const std::string host = CurrencyToAs400(in);
    FUZZ_CHECK(host.size() == 15);
    FUZZ_CHECK(As400ToCurrency(host) == StrToCurrency(in));
    FUZZ_CHECK(StrFToAs400(CurrencyToStrF(in)) == host);
    FUZZ_CHECK(CurrencyToDouble(in) == StrFToDouble(CurrencyToStrF(in)));
  }
  return 0;
}
