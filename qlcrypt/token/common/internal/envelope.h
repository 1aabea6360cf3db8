// Envelopes made in software for a recipient certificate: PKCS#7 for an RSA
// recipient, the GM/T 0010 envelope for an SM2 recipient; and their opening
// with a decrypter of the content key that the token gives, wherever its
// key is held.
#pragma once

#include <cstddef>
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

// The two forms of envelope that a token opens.
enum class EnvelopeForm { Pkcs7, Gm };

// The first of certs, in their order, that the envelope names as a recipient
// (by issuer and serial number): its index in chosen, and the envelope's form.
// Msg::BadInput when the bytes are neither PKCS#7 enveloped data nor a GM/T
// 0010 envelope, Msg::DecryptFailed when it names none of certs (made for
// another recipient), Msg::OutOfMemory when memory ran out reading it.
std::optional<Msg> findRecipient(const std::string &envelope, const std::vector<X509 *> &certs, EnvelopeForm &form,
                                 size_t &chosen);

// The data of an envelope for the first of keys (the current one, then the
// retired ones, newest first) that it names as a recipient, opened with that
// key's decrypter: GM/T 0010 (which a token without SM2 refuses as
// Msg::BadInput) or PKCS#7. The failures of findRecipient, the decrypter's,
// Msg::DecryptFailed when the content does not decrypt.
Outcome openEnvelope(const std::string &envelope, const std::vector<EnvelopeKey> &keys, bool sm2,
                     platform::Secret &plain);

// The same for one recipient certificate (cert, key's certDer) and its key:
// a GM/T 0010 envelope, and a PKCS#7 one (whose recipient info with the
// certificate's issuer and serial number gives the encrypted content key, the
// content decrypted with the envelope's cipher). The key's content decrypter,
// when it has one, decrypts the content; its decrypter the content key
// otherwise.
Outcome openGmEnvelope(const std::string &envelope, X509 *cert, const EnvelopeKey &key, platform::Secret &plain);
Outcome openPkcs7Envelope(const std::string &envelope, X509 *cert, const EnvelopeKey &key, platform::Secret &plain);

}  // namespace token::common
