// TProperties: any text, counted or up to its zero byte, loads or is
// rejected whole; what ToString writes loads back to the same entries, and
// a Save that is not refused loads back through the file the same.
#include <cstring>

#include "qlcrypt/config/properties.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  const std::string in = fuzz::bytes(data, size);
  TProperties doc;
  const bool ok = doc.LoadFromStream(in.data(), static_cast<int>(in.size()));
  if (!ok) FUZZ_CHECK(doc.IsEmpty());

  // Up to the first zero byte: the same as the counted text before it.
  TProperties terminated, counted;
  const bool okTerminated = terminated.LoadFromStream(in.c_str(), -1);
  const bool okCounted = counted.LoadFromStream(in.c_str(), static_cast<int>(std::strlen(in.c_str())));
  FUZZ_CHECK(okTerminated == okCounted);
  FUZZ_CHECK(terminated.ToString() == counted.ToString());
  if (!ok) return 0;

  for (int i = 0; i < doc.GetSize(); ++i) {
    FUZZ_CHECK(doc.IndexOf(doc.GetKey(i)) == i);
    FUZZ_CHECK(doc[doc.GetKey(i)] == doc.GetProperty(i));
  }
  const std::string text = doc.ToString();
  TProperties again;
  FUZZ_CHECK(again.LoadFromStream(text.data(), static_cast<int>(text.size())));
  FUZZ_CHECK(again.ToString() == text);

  const std::string path = fuzz::scratchDir() + "/doc.properties";
  if (doc.Save(path, "saved")) {
    TProperties loaded;
    FUZZ_CHECK(loaded.Load(path, false));
    FUZZ_CHECK(loaded.ToString() == text);
  }
  return 0;
}
