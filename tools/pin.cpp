/*
 * Gets a PIN from the first source that is present: the file named by the option, the environment
 * variable, or a hidden prompt. The constructor has CLI11 store the file name in file_ during the
 * parse, so the object must stay in place until then and read() must come after it. Whichever
 * source is used, read() converts the text with toAnsi and returns it in a platform::Secret that
 * the caller owns.
 */
#include "tools/pin.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/terminal.h"
#include "tools/cli.h"

namespace cli {

const char kPinOnCommandLine[] =
    "a PIN is never taken from the command line, where other users see it in the process list; "
    "put it in a file for --pin-file, in the environment variable QLCRYPT_PIN, or type it at the prompt";

PinOption::PinOption(CLI::App *sub, const std::string &kind, const std::string &prompt)
    : env_(kind.empty() ? "QLCRYPT_PIN" : "QLCRYPT_NEW_PIN"), prompt_(prompt) {
  std::string fileOption = kind.empty() ? "--pin-file" : "--" + kind + "-pin-file";
  sub->add_option(fileOption, file_,
                  "file whose first line is the " + std::string(kind.empty() ? "" : kind + " ") +
                      "PIN (else " + env_ + ", else a prompt)");
}

std::unique_ptr<platform::Secret> PinOption::read(bool confirm) const {
  std::string pin;
  if (!file_.empty()) {
    pin = readInput(file_);
    // Cuts at the first line end of either kind: "1234\r\n" gives "1234", and a file without one
    // is taken whole.
    size_t end = pin.find_first_of("\r\n");
    if (end != std::string::npos) pin.resize(end);
  } else if (const char *env = std::getenv(env_.c_str())) {
    // A variable that is set but empty also counts, so no prompt follows.
    pin = env;
  } else {
    std::optional<std::string> typed = platform::readHiddenLine(prompt_);
    if (!typed) throw UsageError("no PIN: give --pin-file or " + env_ + ", or run at a terminal");
    pin.swap(*typed);
    if (confirm) {
      std::optional<std::string> again = platform::readHiddenLine("Repeat: ");
      bool same = again && *again == pin;
      if (again && !again->empty()) OPENSSL_cleanse(&(*again)[0], again->size());
      if (!same) {
        // The throw skips the cleanse at the end of the method, so pin is overwritten here first.
        OPENSSL_cleanse(&pin[0], pin.size());
        throw Failure("the two PINs differ");
      }
    }
  }
  auto secret = std::make_unique<platform::Secret>(toAnsi(pin));
  if (!pin.empty()) OPENSSL_cleanse(&pin[0], pin.size());
  return secret;
}

}  // namespace cli
