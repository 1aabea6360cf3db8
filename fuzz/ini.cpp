// TIni: any text loads; what ToString writes loads back to the same
// document; lookups agree with the sections they read.
#include "qlcrypt/config/ini.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  TIni ini;
  ini.LoadFromStream(fuzz::bytes(data, size));

  const StringList names = ini.ListSection();
  FUZZ_CHECK(static_cast<int>(names.size()) == ini.GetSize());
  FUZZ_CHECK(ini.GetSectionName(ini.GetSize()).empty());
  for (const std::string &name : names) {
    const StringPairList entries = ini.GetSection(name);
    for (size_t i = 0; i < entries.size(); ++i) {
      // Every search stops at the first entry of a key.
      size_t first = 0;
      while (entries[first].first != entries[i].first) ++first;
      FUZZ_CHECK(ini.ContainsKey(name, entries[i].first));
      FUZZ_CHECK(ini.GetProperty(name, entries[i].first) == entries[first].second);
    }
  }
  FUZZ_CHECK(ini.GetSize() == static_cast<int>(names.size()));

  const std::string text = ini.ToString();
  TIni again;
  again.LoadFromStream(text);
  FUZZ_CHECK(again.ToString() == text);
  return 0;
}
