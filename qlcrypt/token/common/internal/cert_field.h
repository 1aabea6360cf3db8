// Certificate fields as the library's certificate class gives them, for
// ZRBSign_CertGetField. Raises what the certificate class raises.
#pragma once

#include <string>

namespace token::common {

std::string certificateField(const std::string &der, const std::string &field, const std::string &subField);

}  // namespace token::common
