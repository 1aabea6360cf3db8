// The software token's record file: any bytes parse or are refused; a
// parsed record written back parses to a record that writes the same text.
#include "fuzz/fuzz_check.h"
#include "qlcrypt/token/softtoken/internal/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  tessel::TokenRecord record;
  if (!tessel::parseRecord(fuzz::bytes(data, size), record)) return 0;
  const std::string text = tessel::serializeRecord(record);
  tessel::TokenRecord again;
  FUZZ_CHECK(tessel::parseRecord(text, again));
  FUZZ_CHECK(tessel::serializeRecord(again) == text);
  return 0;
}
