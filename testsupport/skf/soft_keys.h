// The container keys of the software SKF module: public keys as stored (an
// SM2 point, an RSA SubjectPublicKeyInfo), private keys sealed under the
// application key, and the ciphers the key imports use.
#pragma once

#include <string>

#include "testsupport/skf/soft_state.h"

namespace skfsoft {

std::string publicBytes(SKF_ULONG type, EVP_PKEY *key);
crypto::PKey publicKey(SKF_ULONG type, const std::string &bytes);
// The container's signing or encryption private key; null when it has none
// or no one is logged in.
crypto::PKey privateKey(const ContainerCall &c, bool sign);
bool storeKeyPair(ContainerCall &c, bool sign, SKF_ULONG type, EVP_PKEY *pair);
// SAR_OK when the user is logged in to the container's application.
SKF_ULONG needUser(const ContainerCall &c);

// RSA PKCS#1 v1.5 decryption; empty on failure.
Secret rsaDecrypt(EVP_PKEY *key, const unsigned char *in, size_t n);
// SM4-ECB with a 16-byte key, PKCS#7 padding when pad is set; empty on failure.
Secret sm4Ecb(bool encrypt, const Secret &key, const unsigned char *in, size_t n, bool pad);

}  // namespace skfsoft
