/*
 * Checks the text form of SKF codes and, with a table of code, missing item and expected result,
 * their mapping to Msg.
 */
#include "qlcrypt/token/skf/internal/sar_codes.h"

#include <gtest/gtest.h>

namespace token::skf {
namespace {

using common::Msg;

TEST(SkfSarCodes, NamedForTheLogAndMappedToTokenTexts) {
  EXPECT_EQ(describeSar(SAR_PIN_INCORRECT), "SAR_PIN_INCORRECT (0x0A000024)");
  EXPECT_EQ(describeSar(SAR_REACH_MAX_CONTAINER_COUNT), "SAR_REACH_MAX_CONTAINER_COUNT (0x0A000032)");
  // The code has no name in the table, so the number stands alone.
  EXPECT_EQ(describeSar(0x0B000001), "0x0B000001") << "a maker's own code";
  // The certificate code appears with SignCert and with EncCert to show that missing decides the
  // result; the last two rows expect nullopt.
  struct Case {
    SKF_ULONG rv;
    Missing missing;
    std::optional<Msg> msg;
  } cases[] = {
      {SAR_DEVICE_REMOVED, Missing::SignKey, Msg::NoToken},
      {SAR_PIN_LOCKED, Missing::SignKey, Msg::Locked},
      {SAR_PIN_INCORRECT, Missing::SignKey, Msg::WrongPin},
      {SAR_PIN_LEN_RANGE, Missing::SignKey, Msg::WrongPinUncounted},
      {SAR_USER_NOT_LOGGED_IN, Missing::SignKey, Msg::PinNotVerified},
      {SAR_KEYNOTFOUNTERR, Missing::EncKey, Msg::NoEncKey},
      {SAR_CERTNOTFOUNTERR, Missing::SignCert, Msg::NoSignCert},
      {SAR_CERTNOTFOUNTERR, Missing::EncCert, Msg::NoEncCert},
      {SAR_FAIL, Missing::SignKey, std::nullopt},
      {0x0B000001, Missing::SignKey, std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(msgForSar(c.rv, c.missing), c.msg) << describeSar(c.rv);
}

}  // namespace
}  // namespace token::skf
