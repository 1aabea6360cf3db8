// Helpers of the tests of the utility classes: a text in code page 936 (GBK),
// as the system's files and messages carry it, and the message of a raised
// TException.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/text/exception.h"

namespace testing_support {

inline std::string gbk(std::u16string_view w) {
  std::string out;
  platform::wideToMultiByte(936, w, out);
  return out;
}

// The message of the TException that fn raises.
inline std::string tMessageOf(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const TException &e) {
    return e.GetMessageA();
  }
  return "(no exception)";
}

}  // namespace testing_support
