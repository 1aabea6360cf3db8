// qlcrypt: the command-line tool over the library. Results go to standard
// output, errors to standard error; exit status 0 success, 1 failure of the
// operation, 2 wrong usage.
#include <CLI/CLI.hpp>

#include <iostream>

#include "qlcrypt/platform/terminal.h"
#include "qlcrypt/text/crypto_exception.h"
#include "qlcrypt/text/exception.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/pin.h"

namespace {

int fail(int status, const std::string &text) {
  std::cerr << "qlcrypt: " << text << "\n";
  return status;
}

// A PIN given as an argument (--pin, --pin=..., --new-pin, --old-pin), to
// whichever command: it is refused before anything runs.
bool pinOnCommandLine(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    for (const char *name : {"--pin", "--new-pin", "--old-pin"})
      if (a == name || a.rfind(std::string(name) + "=", 0) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  platform::setBinaryStdio();
  CLI::App app{"qlcrypt: the command-line tool of the qlcrypt library.\n"
               "Files are given by name or as \"-\" for standard input and output."};
  app.name("qlcrypt");
  app.set_version_flag("--version", "qlcrypt " QLCRYPT_VERSION);
  app.require_subcommand(1);
  app.footer(cli::example("  qlcrypt crypto digest --alg sha1 -i report.pdf\n"
                          "  qlcrypt token sign --pin-file pin.txt -i order.xml -o order.sig\n"
                          "  qlcrypt <subcommand> --help"));
  cli::addTokenCommands(app);
  cli::addCryptoCommands(app);
  cli::addCertCommands(app);
  cli::addCodecCommands(app);
  cli::addConfigCommands(app);
  cli::addAmountCommands(app);
  cli::addValidateCommands(app);
  cli::addLogCommands(app);
  cli::addLibraryCommands(app);
  if (pinOnCommandLine(argc, argv)) return fail(2, cli::kPinOnCommandLine);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    return fail(2, std::string(e.what()) + "\nRun with --help for more information.");
  } catch (const cli::UsageError &e) {
    return fail(2, e.what());
  } catch (const cli::Failure &e) {
    return fail(1, e.what());
  } catch (const BException &e) {
    return fail(1, cli::display(e.Text()));
  } catch (const TException &e) {
    return fail(1, cli::display(e.GetMessageA()));
  } catch (const std::exception &e) {
    return fail(1, e.what());
  }
  return 0;
}
