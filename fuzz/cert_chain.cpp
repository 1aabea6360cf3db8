// BCertChain::AddCerts of any bytes, loose or strict (the first byte picks):
// lookups by name find nodes that hold those names, and a loose chain's
// Dump loads back into the same chain.
#include "qlcrypt/crypto/cert_chain.h"
#include "fuzz/fuzz_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384 || size == 0) return 0;
  const bool strict = data[0] & 1;
  const std::string bytes = fuzz::bytes(data + 1, size - 1);
  BCertChain chain(strict);
  try {
    chain.AddCerts(bytes);
  } catch (const BException &e) {
    fuzz::checkMessage(e);
  }
  for (int i = 0; i < chain.Size(); ++i) {
    const BCertNode *node = chain[i];
    if (!node || !node->Validate()) continue;
    const int parent = node->Parent();
    FUZZ_CHECK(parent >= -1 && parent < chain.Size());
    const BCertificate &cert = node->Certificate();
    const int bySubject = chain.GetIndexBySubject(cert.Subject());
    FUZZ_CHECK(bySubject >= 0 && bySubject <= i);
    FUZZ_CHECK(chain[bySubject]->Certificate().Subject() == cert.Subject());
    FUZZ_CHECK(chain.GetCertBySubject(cert.Subject()) != nullptr);
    const int byIssuer = chain.GetIndexByIssuer(cert.Issuer());
    FUZZ_CHECK(byIssuer >= 0 && byIssuer <= i);
  }
  try {
    (void)chain[chain.Size()];
    FUZZ_CHECK(false);
  } catch (const BException &e) {
    fuzz::checkMessage(e);
  }
  const std::string dump = chain.Dump();
  if (!strict) {
    BCertChain again;
    again.Load(dump);
    FUZZ_CHECK(again.Size() == chain.Size());
    FUZZ_CHECK(again.Dump() == dump);
  }
  return 0;
}
