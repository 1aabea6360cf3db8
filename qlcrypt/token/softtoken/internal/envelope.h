// PKCS#7 envelopes made in software for a recipient certificate.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/softtoken/internal/texts.h"

namespace tessel {

// An enveloped-data DER (AES-256-CBC content key) of data for the recipient
// certificate (DER); the failure's message otherwise.
std::optional<Msg> makeEnvelope(const std::string &data, const std::string &recipientDer, std::string &envelope);

}  // namespace tessel
