/*
 * Keeps the process-wide signing lock and language in one State, which the load hook creates and
 * frees. The accessors use the pointer unchecked, so they may be called only between those two
 * moments.
 */
#include "qlcrypt/token/internal/process_state.h"

#include <mutex>

#include "qlcrypt/platform/internal/load_hook.h"

namespace token {
namespace {

struct State {
  platform::CriticalSection signLock;
  std::mutex languageMutex;
  std::string language;
};

State *state = nullptr;

void setUp() {
  state = new State;
  state->language = "chn";
}

void release() {
  delete state;
  state = nullptr;
}

platform::LoadHook hook(&setUp, &release);

}  // namespace

platform::CriticalSection &signLock() { return state->signLock; }

std::string language() {
  std::lock_guard<std::mutex> g(state->languageMutex);
  return state->language;
}

void setLanguage(const std::string &code) { setLanguage(code, [] {}); }

// alongside runs under the mutex before the language changes: if it throws, the old language
// stays. It must not call language or setLanguage, which would lock the same mutex again.
void setLanguage(const std::string &code, const std::function<void()> &alongside) {
  std::lock_guard<std::mutex> g(state->languageMutex);
  alongside();
  state->language = code;
}

}  // namespace token
