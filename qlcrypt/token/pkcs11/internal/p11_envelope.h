// Opening a PKCS#7 envelope whose content key only the token can decrypt.
#pragma once

#include <openssl/x509.h>

#include <functional>
#include <optional>
#include <string>

#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"

namespace token::pkcs11 {

// Decrypts the encrypted content key of the recipient (PKCS#1 v1.5); false on failure.
using KeyDecrypter = std::function<bool(const std::string &encryptedKey, common::Secret &key)>;

// The content of the enveloped-data DER for recipient: the recipient info
// is the one with recipient's issuer and serial number, its key is decrypted
// by decryptKey, the content decrypted here with the envelope's cipher.
std::optional<common::Msg> openEnvelope(const std::string &der, X509 *recipient, const KeyDecrypter &decryptKey,
                                        common::Secret &plain);

}  // namespace token::pkcs11
