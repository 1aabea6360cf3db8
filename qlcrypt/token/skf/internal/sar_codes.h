// The result codes of SKF modules: their names for the log, and the token
// text that a code stands for where it has one of its own.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

// "SAR_PIN_INCORRECT"; null for a code the standard does not define.
const char *sarName(SKF_ULONG rv);
// The name with the number, "SAR_PIN_INCORRECT (0x0A000024)", or the number
// alone for a maker's own code: what the log keeps.
std::string describeSar(SKF_ULONG rv);

// What a failed call means for the caller: the token text of the code, or
// nullopt where the code says nothing the caller can act on (the library then
// reports the token's error with the code). A wrong PIN's count and the key
// or certificate that is missing (signing or encryption) come from the call.
enum class Missing { SignKey, EncKey, SignCert, EncCert };
std::optional<common::Msg> msgForSar(SKF_ULONG rv, Missing missing = Missing::SignKey);

}  // namespace token::skf
