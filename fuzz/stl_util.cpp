// STLUtil splits. The first byte picks the form, then come the separators
// (each a length byte and its bytes), then the text. A list split joins
// back to the text for any separator; with one-byte separators distinct from
// each other and from "=", records and rows that are not empty come back
// the same through the joins and splits, headers included; a SaveProp that
// is not refused comes back through LoadProp.
#include "qlcrypt/config/stl_util.h"
#include "fuzz/fuzz_check.h"

namespace {

bool simple(const std::string &a, const std::string &b) {
  return a.size() == 1 && b.size() == 1 && a != b && a != "=" && b != "=";
}

bool noEmpty(const StringMapList &list) {
  for (const StringMap &m : list)
    if (m.empty()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384 || size == 0) return 0;
  const int form = data[0] % 5;
  ++data, --size;
  std::string sep = fuzz::takePrefix(data, size, 4);
  std::string term = fuzz::takePrefix(data, size, 4);
  if (sep.empty()) sep = ",";
  if (term.empty()) term = "\n";
  const std::string text = fuzz::bytes(data, size);

  switch (form) {
    case 0: {
      StringList list;
      STLUtil::ParseString(text, sep, list);
      FUZZ_CHECK(!list.empty());
      FUZZ_CHECK(STLUtil::ToString(list, sep, false) == text);
      for (int i = -1; i <= static_cast<int>(list.size()); ++i) {
        const std::string part = STLUtil::GetSplitPart(text, i, sep);
        FUZZ_CHECK(part == (i >= 0 && i < static_cast<int>(list.size()) ? list[i] : std::string()));
      }
      break;
    }
    case 1: {
      StringMap map;
      STLUtil::ParseString(text, map, sep);
      for (const auto &e : map) FUZZ_CHECK(e.first.find('=') == std::string::npos);
      if (sep.size() == 1 && sep != "=") {
        StringMap again;
        STLUtil::ParseString(STLUtil::ToString(map, sep, false), again, sep);
        FUZZ_CHECK(again == map);
      }
      break;
    }
    case 2: {
      StringMapList list;
      StringMap header;
      STLUtil::ParseString(text, list, header, sep, term);
      if (simple(sep, term) && noEmpty(list)) {
        StringMapList list2;
        StringMap header2;
        STLUtil::ParseString(STLUtil::ToString(list, header, sep, term), list2, header2, sep, term);
        FUZZ_CHECK(list2 == list);
        FUZZ_CHECK(header2 == header);
      }
      break;
    }
    case 3: {
      StringTable table;
      StringList header;
      STLUtil::ParseString(text, table, header, sep, term);
      StringTable plain;
      STLUtil::ParseString(text, plain, sep, term);
      if (simple(sep, term)) {
        StringTable again;
        STLUtil::ParseString(STLUtil::ToString(plain, sep, term), again, sep, term);
        FUZZ_CHECK(again == plain);
      }
      break;
    }
    case 4: {
      StringMap map;
      STLUtil::ParseString(text, map, "\r\n");
      const std::string path = fuzz::scratchDir() + "/map.prop";
      if (STLUtil::SaveProp(path, map)) {
        StringMap loaded;
        FUZZ_CHECK(STLUtil::LoadProp(path, loaded, false));
        FUZZ_CHECK(loaded == map);
      }
      break;
    }
  }
  return 0;
}
