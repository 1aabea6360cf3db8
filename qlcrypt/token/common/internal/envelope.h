// PKCS#7 envelopes made in software for a recipient certificate.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/common/internal/texts.h"

namespace token::common {

// An enveloped-data DER (AES-256-CBC content key) of data for the recipient
// certificate (DER); the failure's message otherwise.
std::optional<Msg> makeEnvelope(const std::string &data, const std::string &recipientDer, std::string &envelope);

}  // namespace token::common
