// The session table and the call plumbing of the software token; the
// ZRBSign_* functions that open, close and describe sessions.
#include "token/softtoken/internal/session.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "token/softtoken/internal/login.h"
#include "token/softtoken/internal/token_store.h"
#include "token/softtoken/provision.h"

namespace tessel {
namespace {

std::mutex tableMutex;
std::map<int32_t, std::shared_ptr<Session>> sessions;
int32_t nextHandle = 1;
thread_local std::vector<int32_t> threadHandles;
thread_local std::u16string threadLastError;

// The calling thread's most recently opened session that is still open.
std::shared_ptr<Session> currentOfThread() {
  std::lock_guard<std::mutex> g(tableMutex);
  while (!threadHandles.empty()) {
    auto it = sessions.find(threadHandles.back());
    if (it != sessions.end()) return it->second;
    threadHandles.pop_back();  // closed elsewhere
  }
  return nullptr;
}

}  // namespace

int32_t openSession(std::shared_ptr<Session> s) {
  std::lock_guard<std::mutex> g(tableMutex);
  int32_t h = nextHandle;
  while (sessions.count(h) || h <= 0) h = (h <= 0 || h == INT32_MAX) ? 1 : h + 1;
  nextHandle = h == INT32_MAX ? 1 : h + 1;
  sessions[h] = std::move(s);
  threadHandles.push_back(h);
  return h;
}

void closeSession(int32_t handle) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> g(tableMutex);
    auto it = sessions.find(handle);
    if (it == sessions.end()) return;
    s = it->second;
    sessions.erase(it);
    auto pos = std::find(threadHandles.begin(), threadHandles.end(), handle);
    if (pos != threadHandles.end()) threadHandles.erase(pos);
  }
  s->deselect();
}

std::shared_ptr<Session> currentSession() { return currentOfThread(); }

std::u16string lastErrorText() {
  std::shared_ptr<Session> s = currentSession();
  return s ? s->lastError : threadLastError;
}

size_t openSessions() {
  std::lock_guard<std::mutex> g(tableMutex);
  return sessions.size();
}

std::u16string wide(BSTR s) { return s ? std::u16string(s, platform::SysStringLen(s)) : std::u16string(); }

// ASCII texts (Base64, field names, kinds); false when the text is not ASCII.
bool ascii(BSTR s, std::string &out) {
  out.clear();
  unsigned n = platform::SysStringLen(s);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    if (s[i] > 0x7F) {
      out.clear();
      return false;
    }
    out += static_cast<char>(s[i]);
  }
  return true;
}

bool giveText(const std::u16string &text, BSTR *out) {
  if (!out) return false;
  *out = platform::SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return *out != nullptr || text.empty();
}

bool giveAscii(const std::string &text, BSTR *out) { return giveText(std::u16string(text.begin(), text.end()), out); }

int32_t Call::failText(const std::u16string &t, int32_t code) {
  threadLastError = t;
  if (s_) s_->lastError = t;
  return code;
}

int32_t Call::needToken(TokenRecord &r, bool needPin) {
  if (!s_) return fail(Msg::NotInitialised);
  if (!s_->selected) return fail(Msg::NotSelected);
  if (needPin && !s_->pinVerified) return fail(Msg::PinNotVerified);
  if (!TokenStore::load(s_->folder, r) || r.number != s_->number) return fail(Msg::NoToken);
  std::optional<long> limit = pinLimit();
  if (!limit) return fail(Msg::BadSetting);
  if (r.failures >= *limit) return fail(Msg::Locked);
  if (needPin && (r.salt != s_->salt || r.verifier != s_->verifier)) return fail(Msg::KeyLocked);
  return 0;
}

int32_t Call::change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin) {
  std::optional<Msg> result;
  bool ok = false;
  TokenStore::Update u = TokenStore::update(s_->folder, [&](TokenRecord &cur) {
    if (cur.number != s_->number) {
      result = Msg::NoToken;
      return false;
    }
    if (needPin && (cur.salt != s_->salt || cur.verifier != s_->verifier)) {
      result = Msg::KeyLocked;
      return false;
    }
    result = fn(cur);
    ok = !result;
    return ok;
  });
  if (u == TokenStore::Update::ReadFailed) return fail(Msg::NoToken);
  if (!ok) return fail(result.value_or(Msg::CryptoFailed));
  if (u != TokenStore::Update::Written) return fail(Msg::StoreFailed);
  return 0;
}

}  // namespace tessel

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) {
  if (!handle) return 1;
  return exports::guard(1, [&] {
    *handle = openSession(std::make_shared<Session>());
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) {
  return exports::guard(0, [&] {
    closeSession(handle);
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  return exports::guard(0, [] { return static_cast<int32_t>(TokenStore::list().size()); });
}

int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) {
  if (!text) return 1;
  return exports::guard(1, [&] { return giveText(lastErrorText(), text) ? 0 : 1; });
}

int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) {
  if (code) exports::guard([&] { setLanguage(std::string(code, strnlen(code, 100))); });
  return 0;
}

}  // extern "C"
