// Envelopes made in software for a recipient certificate: PKCS#7 for an RSA
// recipient, the GM/T 0010 envelope for an SM2 recipient; and the opening of
// a GM/T 0010 envelope with an SM2 key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "qlcrypt/platform/internal/secret.h"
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

// The envelope's data when it is a GM/T 0010 envelope with a recipient of
// cert (issuer and serial number) whose content key the SM2 private key
// opens; Msg::BadInput when it is no such envelope, Msg::DecryptFailed when
// it is not for cert or does not open.
std::optional<Msg> openGmEnvelope(const std::string &envelope, X509 *cert, EVP_PKEY *key, platform::Secret &plain);

// The two forms of envelope that a token opens.
enum class EnvelopeForm { Pkcs7, Gm };

// The first of certs, in their order, that the envelope names as a recipient
// (by issuer and serial number): its index in chosen, and the envelope's form.
// Msg::BadInput when the bytes are neither PKCS#7 enveloped data nor a GM/T
// 0010 envelope, Msg::DecryptFailed when it names none of certs (made for
// another recipient), Msg::OutOfMemory when memory ran out reading it.
std::optional<Msg> findRecipient(const std::string &envelope, const std::vector<X509 *> &certs, EnvelopeForm &form,
                                 size_t &chosen);

// The bytes start like a GM/T 0010 envelope (a ContentInfo of its type).
bool looksLikeGmEnvelope(const std::string &envelope);

}  // namespace token::common
