// Texts of the token libraries in their three languages: "chn" (simplified
// Chinese), "eng" and "fan" (traditional Chinese). They leave the module as
// wide text; the caller's code page (GBK, Big5) gives their bytes.
#pragma once

#include <string>

namespace token::common {

enum class Msg {
  NotInitialised,
  NoToken,
  Locked,
  WrongPin,  // takes the number of attempts left
  NotSelected,
  PinNotVerified,
  NoSignCert,
  NoEncCert,
  NoSignKey,
  NoEncKey,
  BadInput,
  BadCert,
  CertMismatch,
  BadKey,
  BadKind,
  DecryptFailed,
  CryptoFailed,
  StoreFailed,
  BadSetting,
  KeyLocked,
  EmptyPin,
  WrongPinUncounted,  // a wrong PIN where the token gives no count
  Busy,
  NoModule,
  TokenError,  // takes the token's result code
  NewPinRefused,
  Md5WithSm2,      // MD5 signing asked of an SM2 key
  Sm2Unsupported,  // an SM2 key or certificate where the token library has no SM2
  OutOfMemory,     // memory ran out (never a fault of the input)
  CipherUnsupported,  // an envelope's content cipher that the token cannot do
};

// "chn" when code is not one of the three.
void setLanguage(const std::string &code);
std::string language();

std::u16string text(Msg m);
std::u16string text(Msg m, long number);

}  // namespace token::common
