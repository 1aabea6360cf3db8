// Envelopes made in software for a recipient certificate: PKCS#7 for an RSA
// recipient, the GM/T 0010 envelope for an SM2 recipient; and their opening
// with a decrypter of the content key that the token gives, wherever its
// key is held.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/token/common/internal/backend.h"
#include "qlcrypt/token/common/internal/texts.h"

namespace token::common {

// An enveloped-data DER of data for the recipient certificate (DER); the
// failure's message otherwise. An RSA recipient gets PKCS#7 (AES-256-CBC
// content key); an SM2 recipient the GM/T 0010 envelope (below) when sm2 is
// true, Msg::Sm2Unsupported when it is false.
std::optional<Msg> makeEnvelope(const std::string &data, const std::string &recipientDer, std::string &envelope,
                                bool sm2 = true);

// GM/T 0010 enveloped data: a ContentInfo of type envelopedData
// (1.2.156.10197.6.1.4.2.3) whose EnvelopedData (version 0) has one
// RecipientInfo (version 0, the recipient's issuer and serial number, key
// encryption SM2 1.2.156.10197.1.301.3, the 16-byte content key SM2-encrypted
// in the GM/T 0009 cipher-text syntax) and the content of type data
// (1.2.156.10197.6.1.4.2.1) under SM4-CBC (1.2.156.10197.1.104.2, a random
// 16-byte IV as OCTET STRING parameter, PKCS#7 padding).
std::optional<Msg> makeGmEnvelope(const std::string &data, X509 *recipient, std::string &envelope);

// The data of an envelope for the keys, tried in their order: a GM/T 0010
// envelope for a key with an SM2 certificate, PKCS#7 for one with an RSA
// certificate. When none opens it, the failure for the first key:
// Msg::BadInput when it is no envelope of that kind, Msg::DecryptFailed when
// it is not for that certificate or does not open.
std::optional<Msg> openEnvelope(const std::string &envelope, const std::vector<EnvelopeKey> &keys,
                                platform::Secret &plain);

// The same for one recipient certificate (cert, key's certDer) and its key:
// a GM/T 0010 envelope, and a PKCS#7 one (whose recipient info with the
// certificate's issuer and serial number gives the encrypted content key, the
// content decrypted with the envelope's cipher). The key's content decrypter,
// when it has one, decrypts the content; its decrypter the content key
// otherwise.
std::optional<Msg> openGmEnvelope(const std::string &envelope, X509 *cert, const EnvelopeKey &key,
                                  platform::Secret &plain);
std::optional<Msg> openPkcs7Envelope(const std::string &envelope, X509 *cert, const EnvelopeKey &key,
                                     platform::Secret &plain);

}  // namespace token::common
