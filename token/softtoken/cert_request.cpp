// Certificate requests: ZRBSign_GenCertReq makes a new signing key, kept
// aside in the record until its certificate comes, and a PKCS#10 request.
#include "token/softtoken/internal/cert_request.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <utility>

#include "platform/settings.h"
#include "platform/textconv.h"
#include "token/softtoken/internal/pin_keys.h"
#include "token/softtoken/internal/session.h"

namespace tessel {
namespace {

bool addNameEntry(X509_NAME *name, int nid, const std::string &bytes) {
  if (bytes.empty()) return true;
  return X509_NAME_add_entry_by_NID(name, nid, V_ASN1_APP_CHOOSE,
                                    reinterpret_cast<const unsigned char *>(bytes.data()),
                                    static_cast<int>(bytes.size()), -1, 0) == 1;
}

}  // namespace

std::optional<int> keyBits() {
  std::optional<long> bits = platform::settingInt("TOKEN_KEY_BITS");
  if (!bits || *bits < 1024 || *bits > 16384) return std::nullopt;
  return static_cast<int>(*bits);
}

Name subjectName(const Subject &s) {
  Name name(X509_NAME_new());
  if (!name) return nullptr;
  const std::pair<int, const std::string *> parts[] = {
      {NID_countryName, &s.C},          {NID_stateOrProvinceName, &s.ST}, {NID_localityName, &s.L},
      {NID_organizationName, &s.O},     {NID_organizationalUnitName, &s.OU}, {NID_commonName, &s.CN},
      {NID_pkcs9_emailAddress, &s.EMail}};
  for (const auto &p : parts)
    if (!addNameEntry(name.get(), p.first, *p.second)) return nullptr;
  return name;
}

}  // namespace tessel

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn,
                                        int32_t, BSTR *out) {
  return onToken(true, [&](Call &c, TokenRecord &r) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    std::optional<int> bits = keyBits();
    if (!bits) return c.fail(Msg::BadSetting);
    Subject subject;
    const std::pair<std::string *, BSTR> parts[] = {{&subject.C, cc},  {&subject.O, o},         {&subject.OU, ou},
                                                    {&subject.ST, st}, {&subject.L, l},         {&subject.EMail, email},
                                                    {&subject.CN, cn}};
    for (const auto &part : parts)
      if (!platform::wideToAnsi(wide(part.second), *part.first)) return c.fail(Msg::BadInput);
    Name name = subjectName(subject);
    if (!name) return c.fail(Msg::BadInput);
    PKey key = generateRsaKey(*bits);
    if (!key) return c.fail(Msg::CryptoFailed);
    Req req(X509_REQ_new());
    if (!req || X509_REQ_set_version(req.get(), 0) != 1 || X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
        X509_REQ_set_pubkey(req.get(), key.get()) != 1 || X509_REQ_sign(req.get(), key.get(), EVP_sha256()) <= 0)
      return c.fail(Msg::CryptoFailed);
    const std::string der = crypto::derOf(req.get(), i2d_X509_REQ);
    if (der.empty()) return c.fail(Msg::CryptoFailed);
    std::string wrapped;
    if (!wrapPrivateKey(c.session()->kek, r.number, key.get(), wrapped)) return c.fail(Msg::CryptoFailed);
    if (int32_t e = c.change(
            [&](TokenRecord &cur) -> std::optional<Msg> {
              cur.pendingKey = wrapped;
              return kDone;
            },
            true))
      return e;
    return c.giveBase64(der, out);
  });
}

}  // extern "C"
