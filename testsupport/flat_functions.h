// Every flat function of libqlcrypt, bound by ordinal from the loaded library
// as a client binds them (MyPublicKey by name), typed by exports/qlcrypt_flat.h.
#pragma once

#include "qlcrypt/exports/qlcrypt_flat.h"
#include "testsupport/test_support.h"

namespace testing_support {

// The member initializers do the binding, so constructing an object looks up every function at
// once. Member names drop the Token or Soft prefix: TokenMd5Sign becomes md5Sign, SoftRc4 becomes
// rc4. A new entry needs its _fn type and the name given to QLCRYPT_BIND to agree, since the
// pointer's type decides how the call is made.
struct FlatFunctions {
  TokenFreeBuffer_fn freeBuffer = QLCRYPT_BIND(TokenFreeBuffer);
  TokenChangePin_fn changePin = QLCRYPT_BIND(TokenChangePin);
  TokenRenewRequest_fn renewRequest = QLCRYPT_BIND(TokenRenewRequest);
  TokenCertField_fn certField = QLCRYPT_BIND(TokenCertField);
  TokenEnvelopeDecrypt_fn envelopeDecrypt = QLCRYPT_BIND(TokenEnvelopeDecrypt);
  TokenSignCert_fn signCert = QLCRYPT_BIND(TokenSignCert);
  TokenSign_fn sign = QLCRYPT_BIND(TokenSign);
  TokenInstallCerts_fn installCerts = QLCRYPT_BIND(TokenInstallCerts);
  TokenEnvelopeEncrypt_fn envelopeEncrypt = QLCRYPT_BIND(TokenEnvelopeEncrypt);
  TokenType_fn type = QLCRYPT_BIND(TokenType);
  TokenSetLanguage_fn setLanguage = QLCRYPT_BIND(TokenSetLanguage);
  TokenGetLanguage_fn getLanguage = QLCRYPT_BIND(TokenGetLanguage);
  TokenNumber_fn number = QLCRYPT_BIND(TokenNumber);
  TokenFind_fn find = QLCRYPT_BIND(TokenFind);
  TokenMd5Sign_fn md5Sign = QLCRYPT_BIND(TokenMd5Sign);
  TokenSetFirstPin_fn setFirstPin = QLCRYPT_BIND(TokenSetFirstPin);
  TokenState_fn state = QLCRYPT_BIND(TokenState);
  // The lookup result carries no signature, so the cast supplies it.
  MyPublicKey_fn myPublicKey = reinterpret_cast<MyPublicKey_fn>(platform::procByName(library(), "MyPublicKey"));

  SoftRc4_fn rc4 = QLCRYPT_BIND(SoftRc4);
  SoftDecrypt_fn decrypt = QLCRYPT_BIND(SoftDecrypt);
  SoftDigest_fn digest = QLCRYPT_BIND(SoftDigest);
  SoftEncrypt_fn encrypt = QLCRYPT_BIND(SoftEncrypt);
  SoftHmacMd5_fn hmacMd5 = QLCRYPT_BIND(SoftHmacMd5);
  SoftHmacSha1_fn hmacSha1 = QLCRYPT_BIND(SoftHmacSha1);
  SoftVerify_fn verify = QLCRYPT_BIND(SoftVerify);
  SoftDesEncrypt_fn desEncrypt = QLCRYPT_BIND(SoftDesEncrypt);
  SoftDesDecrypt_fn desDecrypt = QLCRYPT_BIND(SoftDesDecrypt);
};

// Bound once per process.
inline const FlatFunctions &flat() {
  // The first call constructs the object and later calls return the same one. Initialization of a
  // local static is thread-safe, and because the function is inline, all source files share one
  // instance.
  static const FlatFunctions f;
  return f;
}

}  // namespace testing_support
