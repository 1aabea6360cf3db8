/*
 * Turns SKF result codes into text and into the token library's own Msg values. describeSar puts
 * the name from sarName beside the number and falls back to the bare number for a code outside the
 * table. msgForSar works apart from them: it maps just the codes that have a Msg and leaves the
 * rest, SAR_OK included, to the caller as nullopt.
 */
#include "qlcrypt/token/skf/internal/sar_codes.h"

#include <cstdio>

namespace token::skf {

const char *sarName(SKF_ULONG rv) {
  switch (rv) {
// #code leaves the macro argument unexpanded, so the constant's name is returned even where the
// constant is itself a macro.
#define SAR_CASE(code) \
  case code:           \
    return #code;
    SAR_CASE(SAR_OK) SAR_CASE(SAR_FAIL) SAR_CASE(SAR_UNKNOWNERR) SAR_CASE(SAR_NOTSUPPORTYETERR)
    SAR_CASE(SAR_FILEERR) SAR_CASE(SAR_INVALIDHANDLEERR) SAR_CASE(SAR_INVALIDPARAMERR) SAR_CASE(SAR_READFILEERR)
    SAR_CASE(SAR_WRITEFILEERR) SAR_CASE(SAR_NAMELENERR) SAR_CASE(SAR_KEYUSAGEERR) SAR_CASE(SAR_MODULUSLENERR)
    SAR_CASE(SAR_NOTINITIALIZEERR) SAR_CASE(SAR_OBJERR) SAR_CASE(SAR_MEMORYERR) SAR_CASE(SAR_TIMEOUTERR)
    SAR_CASE(SAR_INDATALENERR) SAR_CASE(SAR_INDATAERR) SAR_CASE(SAR_GENRANDERR) SAR_CASE(SAR_HASHOBJERR)
    SAR_CASE(SAR_HASHERR) SAR_CASE(SAR_GENRSAKEYERR) SAR_CASE(SAR_RSAMODULUSLENERR) SAR_CASE(SAR_CSPIMPRTPUBKEYERR)
    SAR_CASE(SAR_RSAENCERR) SAR_CASE(SAR_RSADECERR) SAR_CASE(SAR_HASHNOTEQUALERR) SAR_CASE(SAR_KEYNOTFOUNTERR)
    SAR_CASE(SAR_CERTNOTFOUNTERR) SAR_CASE(SAR_NOTEXPORTERR) SAR_CASE(SAR_DECRYPTPADERR) SAR_CASE(SAR_MACLENERR)
    SAR_CASE(SAR_BUFFER_TOO_SMALL) SAR_CASE(SAR_KEYINFOTYPEERR) SAR_CASE(SAR_NOT_EVENTERR)
    SAR_CASE(SAR_DEVICE_REMOVED) SAR_CASE(SAR_PIN_INCORRECT) SAR_CASE(SAR_PIN_LOCKED) SAR_CASE(SAR_PIN_INVALID)
    SAR_CASE(SAR_PIN_LEN_RANGE) SAR_CASE(SAR_USER_ALREADY_LOGGED_IN) SAR_CASE(SAR_USER_PIN_NOT_INITIALIZED)
    SAR_CASE(SAR_USER_TYPE_INVALID) SAR_CASE(SAR_APPLICATION_NAME_INVALID) SAR_CASE(SAR_APPLICATION_EXISTS)
    SAR_CASE(SAR_USER_NOT_LOGGED_IN) SAR_CASE(SAR_APPLICATION_NOT_EXISTS) SAR_CASE(SAR_FILE_ALREADY_EXIST)
    SAR_CASE(SAR_NO_ROOM) SAR_CASE(SAR_FILE_NOT_EXIST) SAR_CASE(SAR_REACH_MAX_CONTAINER_COUNT)
#undef SAR_CASE
    default:
      return nullptr;
  }
}

std::string describeSar(SKF_ULONG rv) {
  // "0x", eight digits and the NUL take 11 bytes.
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(rv));
  const char *name = sarName(rv);
  return name ? std::string(name) + " (" + number + ")" : std::string(number);
}

// missing matters for two codes alone, key not found and certificate not found:
// SAR_CERTNOTFOUNTERR with EncKey gives NoEncCert, with SignKey NoSignCert.
std::optional<common::Msg> msgForSar(SKF_ULONG rv, Missing missing) {
  using common::Msg;
  switch (rv) {
    case SAR_DEVICE_REMOVED:
      return Msg::NoToken;
    case SAR_PIN_LOCKED:
      return Msg::Locked;
    case SAR_PIN_INCORRECT:
      return Msg::WrongPin;
    // SkfSession::changePin takes these two codes out beforehand and reports NewPinRefused for
    // them.
    case SAR_PIN_INVALID:
    case SAR_PIN_LEN_RANGE:
      return Msg::WrongPinUncounted;
    case SAR_USER_NOT_LOGGED_IN:
      return Msg::PinNotVerified;
    case SAR_KEYNOTFOUNTERR:
      return missing == Missing::EncKey || missing == Missing::EncCert ? Msg::NoEncKey : Msg::NoSignKey;
    case SAR_CERTNOTFOUNTERR:
      return missing == Missing::EncKey || missing == Missing::EncCert ? Msg::NoEncCert : Msg::NoSignCert;
    default:
      return std::nullopt;
  }
}

}  // namespace token::skf
