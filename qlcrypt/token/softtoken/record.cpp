#include "qlcrypt/token/softtoken/internal/record.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/softtoken/internal/shared.h"

namespace tessel {
namespace {

const char kFormat[] = "tessel-token-1";
const long kIterationHeadroom = 10;

// Takes 1 to 18 decimal digits, so a sign, a space or an empty text is refused. Where long has 32
// bits, strtol stops at 2147483647 for larger numbers.
bool parseLong(const std::string &s, long &v) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

long maxStoredIterations() {
  long base = std::strtol(platform::settingDefault("TOKEN_PIN_ITERATIONS").c_str(), nullptr, 10);
  std::optional<long> set = platform::settingInt("TOKEN_PIN_ITERATIONS");
  // A setting below the default does not lower the bound, so records made with the default count
  // stay readable.
  if (set && *set > base) base = *set;
  const long most = 0x7FFFFFFF;
  // Dividing first keeps the product from overflowing a 32-bit long. A base of 1000 gives 10000; a
  // base of 300000000 is above 2147483647 / 10 = 214748364 and gives 2147483647.
  return base > most / kIterationHeadroom ? most : base * kIterationHeadroom;
}

std::string serializeRecord(const TokenRecord &r) {
  std::string out;
  auto put = [&out](const char *name, const std::string &value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  };
  put("format", kFormat);
  put("number", toHex(r.number));
  put("type", toHex(r.type));
  put("iterations", std::to_string(r.iterations));
  put("salt", toHex(r.salt));
  put("verifier", toHex(r.verifier));
  put("failures", std::to_string(r.failures));
  put("signKey", toHex(r.signKey));
  put("signCert", toHex(r.signCert));
  put("encKey", toHex(r.encKey));
  put("encCert", toHex(r.encCert));
  put("pendingKey", toHex(r.pendingKey));
  put("pendingEncKey", toHex(r.pendingEncKey));
  // An RSA token's record stays as it always was.
  if (r.keyAlg == KeyAlg::Sm2) put("keyAlg", "sm2");
  // A record with no retired pair stays as it always was.
  if (!r.retiredEnc.empty()) {
    put("retiredEnc", std::to_string(r.retiredEnc.size()));
    for (size_t i = 0; i < r.retiredEnc.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      put(("retiredEncKey" + n).c_str(), toHex(r.retiredEnc[i].key));
      put(("retiredEncCert" + n).c_str(), toHex(r.retiredEnc[i].cert));
    }
  }
  put("end", "1");
  return out;
}

bool parseRecord(const std::string &text, TokenRecord &r) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // every line ends with a line feed
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (fields["format"] != kFormat || fields["end"] != "1") return false;
  TokenRecord t;
  bool ok = fromHex(fields["number"], t.number) && fromHex(fields["type"], t.type) &&
            parseLong(fields["iterations"], t.iterations) && fromHex(fields["salt"], t.salt) &&
            fromHex(fields["verifier"], t.verifier) && parseLong(fields["failures"], t.failures) &&
            fromHex(fields["signKey"], t.signKey) && fromHex(fields["signCert"], t.signCert) &&
            fromHex(fields["encKey"], t.encKey) && fromHex(fields["encCert"], t.encCert) &&
            fromHex(fields["pendingKey"], t.pendingKey) &&
            fromHex(fields["pendingEncKey"], t.pendingEncKey);
  const auto alg = fields.find("keyAlg");
  if (alg == fields.end() || alg->second == "rsa")
    t.keyAlg = KeyAlg::Rsa;
  else if (alg->second == "sm2")
    t.keyAlg = KeyAlg::Sm2;
  else
    ok = false;
  const auto retired = fields.find("retiredEnc");
  long count = 0;
  if (retired != fields.end() &&
      (!parseLong(retired->second, count) || count < 1 || static_cast<size_t>(count) > fields.size()))
    ok = false;
  for (long i = 1; ok && i <= count; ++i) {
    const std::string n = std::to_string(i);
    const auto key = fields.find("retiredEncKey" + n), cert = fields.find("retiredEncCert" + n);
    RetiredPair pair;
    ok = key != fields.end() && cert != fields.end() && fromHex(key->second, pair.key) &&
         fromHex(cert->second, pair.cert) && !pair.key.empty() && !pair.cert.empty();
    if (ok) t.retiredEnc.push_back(std::move(pair));
  }
  if (!ok || t.number.empty() || t.iterations <= 0 || t.iterations > maxStoredIterations() ||
      t.salt.size() != kSaltBytes || t.verifier.size() != kVerifierBytes)
    return false;
  r = std::move(t);
  return true;
}

void installEncryptionPair(TokenRecord &r, const std::string &key, const std::string &cert) {
  if (!r.encKey.empty() && !r.encCert.empty() && r.encCert != cert)
    r.retiredEnc.insert(r.retiredEnc.begin(), RetiredPair{r.encKey, r.encCert});
  r.encKey = key;
  r.encCert = cert;
}

}  // namespace tessel
