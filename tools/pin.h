// PINs for the token subcommands. A PIN never comes from the command line,
// where every user of the machine sees it in the process list: it is read
// from a file (--pin-file), from the environment, or typed at the terminal
// with echo off. --pin and its kin are refused with a clear text (main.cpp).
#pragma once

#include <memory>
#include <string>


namespace CLI {
class App;
}
namespace platform {
class Secret;
}

namespace cli {

class PinOption {
 public:
  // kind "" gives --pin-file and QLCRYPT_PIN; "new" gives --new-pin-file and
  // QLCRYPT_NEW_PIN.
  PinOption(CLI::App *sub, const std::string &kind, const std::string &prompt);

  // The PIN in the library's code page. Throws UsageError when there is no
  // way to get it.
  std::unique_ptr<platform::Secret> read(bool confirm = false) const;
  // The PIN file given ("-": standard input), or "".
  const std::string &file() const { return file_; }

 private:
  std::string file_;
  std::string env_;
  std::string prompt_;
};

// Text of the refusal, shown with exit status 2.
extern const char kPinOnCommandLine[];

}  // namespace cli
