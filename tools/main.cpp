// qlcrypt: the command-line tool over the library. Results go to standard
// output, errors to standard error; exit status 0 success, 1 failure of the
// operation, 2 wrong usage.
#include <CLI/CLI.hpp>

#include <iostream>

#include "platform/terminal.h"
#include "text/crypto_exception.h"
#include "text/exception.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace {

int fail(int status, const std::string &text) {
  std::cerr << "qlcrypt: " << text << "\n";
  return status;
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
