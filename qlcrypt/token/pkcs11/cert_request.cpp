// Certificate requests: ZRBSign_GenCertReq has the token generate a new
// signing key, labelled as a request's key until its certificate comes, and
// sign a PKCS#10 request.
#include "qlcrypt/token/common/internal/issue.h"
#include "qlcrypt/token/pkcs11/internal/request.h"
#include "qlcrypt/token/pkcs11/internal/session.h"

using namespace token::pkcs11;
namespace common = token::common;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(BSTR cc, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn,
                                        int32_t, BSTR *out) {
  return onToken(true, [&](Call &c) -> int32_t {
    if (!out) return c.fail(Msg::BadInput);
    // PKCS#11 has no standard SM2 mechanism.
    std::optional<common::KeyAlg> alg = common::keyAlgSetting();
    if (!alg) return c.fail(Msg::BadSetting);
    if (*alg == common::KeyAlg::Sm2) return c.fail(Msg::Sm2Unsupported);
    std::optional<int> bits = common::keyBits();
    if (!bits) return c.fail(Msg::BadSetting);
    common::Subject subject;
    if (!common::requestSubject(cc, o, ou, st, l, email, cn, subject)) return c.fail(Msg::BadInput);
    common::Name name = common::subjectName(subject);
    if (!name) return c.fail(Msg::BadInput);
    std::string der;
    CK_OBJECT_HANDLE key;
    CK_RV rv = makeRequest(c.session()->objects(), *bits, name.get(), der, key);
    if (rv != CKR_OK) return c.failToken(rv);
    destroyKeys(c.session()->objects(), kPendingSignLabel, key);  // an earlier request's key
    return c.giveBase64(der, out);
  });
}

}  // extern "C"
