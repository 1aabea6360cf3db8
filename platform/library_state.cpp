#include "platform/library_state.h"

#include <mutex>

#include "platform/load_hook.h"

namespace platform {
namespace {

struct State {
  CriticalSection signLock;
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

LoadHook hook(&setUp, &release);

}  // namespace

CriticalSection &tokenSignLock() { return state->signLock; }

std::string tokenLanguage() {
  std::lock_guard<std::mutex> g(state->languageMutex);
  return state->language;
}

void setTokenLanguage(const std::string &code) {
  std::lock_guard<std::mutex> g(state->languageMutex);
  state->language = code;
}

}  // namespace platform
