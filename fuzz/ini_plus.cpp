// TIniPlus, with the line-break flag taken from the first byte: any text
// loads and its lookups agree with the records; the records that the text
// form can carry (no separator, line break or marker inside, keys that a
// record line gives back) come back the same after ToStream and LoadStream.
#include "qlcrypt/config/ini_plus.h"
#include "fuzz/fuzz_check.h"

namespace {

bool has(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

bool carried(const std::string &key, const std::string &value) {
  for (const std::string *s : {&key, &value})
    if (has(*s, " ;") || has(*s, "\r") || has(*s, "\n") || has(*s, "<+Rx7Ytsc/>")) return false;
  // A key that a line's trim or a comment mark would change.
  return !key.empty() && !has(key, "=") && key[0] != ';' && key[0] != '#' && key[0] != ' ';
}

// The part of the document that the text form carries.
TIniPlus representable(TIniPlus &doc) {
  TIniPlus out;
  for (const std::string &name : doc.ListSectionName()) {
    if (name.empty() || has(name, "\r") || has(name, "\n") || has(name, "<+Rx7Ytsc/>")) continue;
    StringMapList kept;
    for (const StringMap &record : doc[name]) {
      StringMap r;
      for (const auto &field : record)
        if (carried(field.first, field.second)) r.insert(field);
      if (!r.empty()) kept.push_back(r);
    }
    if (!kept.empty()) out.SetVecProperty(name, kept);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384 || size == 0) return 0;
  const bool restore = data[0] & 1;
  TIniPlus doc;
  doc.LoadStream(fuzz::bytes(data + 1, size - 1), restore);

  const StringList names = doc.ListSectionName();
  FUZZ_CHECK(names.size() == doc.size());
  for (const std::string &name : names) {
    const StringMapList records = doc[name];
    FUZZ_CHECK(doc.GetSectionSize(name) == static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
      for (const auto &field : records[i])
        FUZZ_CHECK(doc.GetField(name, field.first, static_cast<int>(i)) == field.second);
    FUZZ_CHECK(doc.GetField(name, "a", static_cast<int>(records.size())).empty());
  }
  (void)doc.ToStream();

  TIniPlus kept = representable(doc);
  const std::string text = kept.ToStream();
  TIniPlus again;
  again.LoadStream(text, restore);
  FUZZ_CHECK(again.ToStream() == text);
  return 0;
}
