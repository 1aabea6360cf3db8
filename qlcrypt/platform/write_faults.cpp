#include "qlcrypt/platform/internal/write_step.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<WriteFaultHook> g_hook{nullptr};

}  // namespace

void setWriteFaultHook(WriteFaultHook hook) { g_hook.store(hook); }

bool writeStepAllowed(WriteStep step, const std::string &path, size_t offset, size_t *length) {
  WriteFaultHook hook = g_hook.load(std::memory_order_relaxed);
  if (!hook) return true;
  const size_t asked = length ? *length : 0;
  const bool ok = hook(step, path.c_str(), offset, length);
  if (length && (*length == 0 || *length > asked)) *length = asked;
  return ok;
}

}  // namespace platform
