// The ZRBSign_* functions that open, close and describe sessions, select the
// token and change its PIN; the session table of the token library.
#include <cstring>

#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/common/internal/call.h"

namespace token::common {
namespace {

SessionTable<EntrySession> table;

}  // namespace

SessionTable<EntrySession> &entrySessions() { return table; }

std::u16string Call::wideDetail(const std::string &utf8) {
  std::u16string w;
  if (platform::multiByteToWide(65001, utf8, w)) return w;
  return std::u16string(utf8.begin(), utf8.end());
}

size_t openEntrySessions() { return table.size(); }

bool whenNoSessionOpen(const std::function<bool()> &f) { return table.whenEmpty(f); }

}  // namespace token::common

using namespace token::common;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) {
  if (!handle) return 1;
  return exports::guard(1, [&] {
    *handle = table.open(std::make_shared<EntrySession>());
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) {
  return exports::guard(0, [&] {
    if (std::shared_ptr<EntrySession> s = table.close(handle)) s->deselect();
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  return exports::guard(0, [] { return tokenBackend().tokenCount(); });
}

int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) {
  if (!text) return 1;
  return exports::guard(1, [&] {
    std::shared_ptr<EntrySession> s = table.current();
    return giveText(s ? s->lastError : SessionTable<EntrySession>::threadLastError(), text) ? 0 : 1;
  });
}

// A code of at most 100 bytes; an unknown one changes nothing.
int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) {
  if (code) exports::guard([&] { setLanguage(std::string(code, strnlen(code, 100))); });
  return 0;
}

// A new selection on the calling thread's session, whose earlier one ends first.
int32_t ZRBSIGN_CALL ZRBSign_SelectToken(BSTR pin, BSTR, BSTR) {
  return guarded([&]() -> int32_t {
    Call c;
    if (!c.session() || !c.session()->backend) return c.fail(Msg::NotInitialised);
    c.session()->deselect();
    Secret pinText = pinBytes(pin);
    if (Outcome o = c.backend().select(pinText)) return c.fail(*o);
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin) {
  return onToken(false, [&](Call &c) -> int32_t {
    Secret oldBytes = pinBytes(oldPin), newBytes = pinBytes(newPin);
    if (oldBytes.empty() || newBytes.empty()) return c.fail(Msg::EmptyPin);
    if (Outcome o = c.backend().changePin(oldBytes, newBytes)) return c.fail(*o);
    return 0;
  });
}

}  // extern "C"
