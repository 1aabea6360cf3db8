// BKey::Load of any DER as a public or a private RSA key (the first byte
// picks which): it loads or raises a terminated message; a loaded key dumps
// a DER that loads back to the same key, and its public part (when its
// encoding fits) loads as a key of the same length.
#include "qlcrypt/crypto/key.h"
#include "fuzz/fuzz_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > BKEY_MAX_DER + 64) return 0;
  const int type = (data[0] & 1) ? BKEY_TYPE_PRIVATE : BKEY_TYPE_PUBLIC;
  const std::string der = fuzz::bytes(data + 1, size - 1);
  BKey key;
  int used = 0;
  try {
    used = key.Load(der, 0, BKEY_ALG_RSA, type);
  } catch (const BException &e) {
    fuzz::checkMessage(e);
    FUZZ_CHECK(!key.IsValidate());
    return 0;
  }
  if (der.size() > static_cast<size_t>(BKEY_MAX_DER)) {
    FUZZ_CHECK(used == -1);
    return 0;
  }
  FUZZ_CHECK(used > 0 && static_cast<size_t>(used) <= der.size());
  FUZZ_CHECK(key.IsValidate() && key.Length() > 0);

  const std::string dump = key.Dump();
  BKey again;
  FUZZ_CHECK(again.Load(dump, 0, BKEY_ALG_RSA, type) == static_cast<int>(dump.size()));
  FUZZ_CHECK(again.Dump() == dump);
  BKey copy(key);
  FUZZ_CHECK(copy.Dump() == dump);

  const std::string pub = key.GetPublicKeyData();
  FUZZ_CHECK(pub.size() <= static_cast<size_t>(BKEY_MAX_PUBLIC_DER));
  if (pub.empty()) return 0;
  BKey pubKey;
  FUZZ_CHECK(pubKey.Load(pub, 0, BKEY_ALG_RSA, BKEY_TYPE_PUBLIC) > 0);
  FUZZ_CHECK(pubKey.Length() == key.Length());
  (void)key.CheckPair(pubKey);  // a made-up private key need not be consistent
  return 0;
}
