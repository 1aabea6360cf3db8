/*
 * Leads a call from an opaque handle to the stored record behind it. guarded takes the lock and
 * passes the State to its body; onContainer goes through onApplication and onDevice to
 * Store::update, so the record is read afresh each time and written back only when the callback
 * sets write.
 */
#include "testsupport/skf/soft_state.h"

namespace skfsoft {

State &State::get() {
  // Destroyed when the module is unloaded, so that a host that loads and
  // unloads it (the tests) keeps nothing of it behind.
  static State state;
  return state;
}

SKF_ULONG State::onDevice(DevObj &dev, const std::function<SKF_ULONG(Device &, bool &)> &change) {
  return store().update(dev.reader, dev.id, change);
}

SKF_ULONG State::onApplication(const void *h,
                               const std::function<SKF_ULONG(AppObj &, Device &, Application &, bool &)> &change) {
  AppObj *app = find(apps, h);
  // An application handle works only while its device handle is still in devs; closing the device
  // cuts off its applications and containers.
  DevObj *dev = app ? devOf(app->dev) : nullptr;
  if (!dev) return SAR_INVALIDHANDLEERR;
  return onDevice(*dev, [&](Device &d, bool &write) {
    auto it = d.apps.find(app->name);
    if (it == d.apps.end()) return SAR_APPLICATION_NOT_EXISTS;
    return change(*app, d, it->second, write);
  });
}

SKF_ULONG State::onContainer(const void *h, const std::function<SKF_ULONG(ContainerCall &, bool &)> &change) {
  ConObj *con = find(cons, h);
  if (!con) return SAR_INVALIDHANDLEERR;
  return onApplication(reinterpret_cast<void *>(con->app), [&](AppObj &app, Device &d, Application &a, bool &write) {
    auto it = a.containers.find(con->name);
    if (it == a.containers.end()) return SAR_FILE_NOT_EXIST;
    // The device, application and container pointers reach into the record update has just parsed,
    // so none may be kept after change returns.
    ContainerCall call{devOf(app.dev), &app, con, &d, &a, &it->second, bindingOf(d, app.name)};
    return change(call, write);
  });
}

SKF_ULONG guarded(const std::function<SKF_ULONG(State &)> &body) {
  try {
    State &s = State::get();
    std::lock_guard<std::mutex> g(s.mutex);
    return body(s);
  } catch (...) {
    return SAR_FAIL;
  }
}

SKF_ULONG giveBytes(const std::string &data, void *out, SKF_ULONG *outLen) {
  if (!outLen) return SAR_INVALIDPARAMERR;
  const SKF_ULONG need = static_cast<SKF_ULONG>(data.size());
  if (!out) {
    *outLen = need;
    return SAR_OK;
  }
  if (*outLen < need) {
    *outLen = need;
    return SAR_BUFFER_TOO_SMALL;
  }
  if (need) std::memcpy(out, data.data(), need);
  *outLen = need;
  return SAR_OK;
}

bool textArg(const char *s, size_t max, std::string &out) {
  if (!s) return false;
  // Looking one byte past max tells a full text from a longer one: with max 4, "abcd" gives 4 and
  // passes, "abcde" gives 5 and fails.
  const size_t n = strnlen(s, max + 1);
  if (n > max) return false;
  out.assign(s, n);
  return true;
}

}  // namespace skfsoft
