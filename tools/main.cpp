// qlcrypt: the command-line tool over the library. Results go to standard
// output, errors to standard error; exit status 0 success, 1 failure of the
// operation, 2 wrong usage.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include <functional>

#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/terminal.h"
#include "qlcrypt/text/crypto_exception.h"
#include "qlcrypt/text/exception.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"
#include "tools/pin.h"

namespace {

// Standard output, counting what goes through it.
class CountedOutput : public std::streambuf {
 public:
  explicit CountedOutput(std::streambuf *inner) : inner_(inner) {}
  size_t count() const { return count_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    ++count_;
    return inner_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    count_ += static_cast<size_t>(n);
    return inner_->sputn(s, n);
  }
  int sync() override { return inner_->pubsync(); }

 private:
  std::streambuf *inner_;
  size_t count_ = 0;
};

CountedOutput *counted = nullptr;
// Set when the command line asks for JSON: a failure before any result is
// then also a JSON object on standard output.
bool jsonAsked = false;

int fail(int status, const std::string &text) {
  std::cerr << "qlcrypt: " << text << "\n";
  if (jsonAsked && counted && counted->count() == 0) std::cout << cli::jsonError(text, status) << "\n" << std::flush;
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

// The name of an app as the user types it ("qlcrypt token").
std::string path(const CLI::App *app) {
  std::string name = app->get_name();
  for (const CLI::App *p = app->get_parent(); p; p = p->get_parent()) name = p->get_name() + " " + name;
  return name;
}

std::string suggestion(const std::string &word, const std::vector<std::string> &names) {
  return cli::didYouMean(word, names);
}

// The options of a command as they are typed ("--out", "-o").
std::vector<std::string> optionNames(const CLI::App *app) {
  std::vector<std::string> names;
  for (const CLI::Option *o : app->get_options()) {
    for (const std::string &l : o->get_lnames()) names.push_back("--" + l);
    for (const std::string &n : o->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// A word where a command is due that names none, or an option that the
// command before it does not have: the command line's first fault, told
// with the closest command or option. Empty when there is none.
std::string unknownCommand(CLI::App &app, int argc, char **argv) {
  CLI::App *at = &app;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") return std::string();
    std::vector<CLI::App *> subs = at->get_subcommands([](CLI::App *) { return true; });
    if (subs.empty()) return std::string();
    if (a.empty()) continue;
    if (a[0] == '-') {
      // Before the command's own words only its options are due (--help).
      std::string name = a.substr(0, a.find('='));
      if (name.size() > 1 && !at->get_option_no_throw(name))
        return "unknown option \"" + name + "\" for \"" + path(at) + "\"" + suggestion(name, optionNames(at));
      continue;
    }
    CLI::App *next = nullptr;
    // The options count too: "qlcrypt version" is near "--version".
    std::vector<std::string> names = optionNames(at);
    for (CLI::App *s : subs) {
      names.push_back(s->get_name());
      if (s->check_name(a)) next = s;
    }
    if (!next)
      return "unknown command \"" + a + "\" for \"" + path(at) + "\"" + suggestion(a, names);
    at = next;
  }
  return std::string();
}

// The deepest command that the parse reached.
const CLI::App *deepest(const CLI::App &app) {
  const CLI::App *at = &app;
  for (;;) {
    std::vector<const CLI::App *> used = at->get_subcommands([](const CLI::App *) { return true; });
    const CLI::App *next = nullptr;
    for (const CLI::App *s : used)
      if (s->parsed()) next = s;
    if (!next) return at;
    at = next;
  }
}

// The arguments CLI11 did not expect, each unknown option with the closest
// option of its command.
std::string unexpected(const CLI::App &app, const std::string &what) {
  const CLI::App *at = deepest(app);
  std::vector<std::string> names = optionNames(at);
  std::string text = what, hints;  // the hints replace CLI11's text
  size_t colon = what.find(": ");
  std::istringstream words(colon == std::string::npos ? std::string() : what.substr(colon + 2));
  std::string w;
  while (words >> w) {
    if (w.size() < 2 || w[0] != '-') continue;
    std::string name = w.substr(0, w.find('='));
    hints += std::string(hints.empty() ? "" : "\n") + "unknown option \"" + name + "\" for \"" + path(at) + "\"" +
             suggestion(name, names);
  }
  return hints.empty() ? text : hints;
}

// The versions of the tool, of the library it loads, of OpenSSL and of the
// token library that TOKEN_LIBRARY names.
std::string versions() {
  std::string out = "qlcrypt " QLCRYPT_VERSION "\n";
  try {
    std::string lib = cli::libraryFile(), v = platform::moduleFileVersion(lib);
    out += "library " + (v.empty() ? std::string(QLCRYPT_VERSION) : v) + " (" + lib + ")\n";
  } catch (const std::exception &e) {
    out += std::string("library: ") + e.what() + "\n";
  }
  out += std::string(OpenSSL_version(OPENSSL_VERSION)) + "\n";
  std::string token = platform::setting("TOKEN_LIBRARY"), error;
  platform::ModuleHandle m = platform::loadModule(token, &error);
  if (!m) return out + "token library " + token + ": cannot be loaded: " + error + "\n";
  void *init = platform::procByName(m, "ZRBSign_Init");
  std::string file = init ? platform::moduleFileOf(init) : std::string();
  std::string v = file.empty() ? std::string() : platform::moduleFileVersion(file);
  out += "token library " + token + (v.empty() ? std::string() : " " + v) + (file.empty() ? "" : " (" + file + ")") + "\n";
  platform::freeModule(m);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  platform::setBinaryStdio();
  CountedOutput out(std::cout.rdbuf());
  struct Restore {
    std::streambuf *buf;
    ~Restore() {
      std::cout.flush();
      std::cout.rdbuf(buf);
    }
  } restore{std::cout.rdbuf(&out)};
  counted = &out;
  CLI::App app{"qlcrypt: the command-line tool of the qlcrypt library.\n"
               "Files are given by name or as \"-\" for standard input and output."};
  app.name("qlcrypt");
  app.set_version_flag("--version", std::function<std::string()>(versions),
                       "the versions of the tool, the library, OpenSSL and the token library");
  app.require_subcommand(1);
  app.footer(cli::example("  qlcrypt crypto digest --alg sha256 report.pdf statement.pdf\n"
                          "  qlcrypt token sign --pin-file pin.txt -i order.xml -o order.sig\n"
                          "  qlcrypt <subcommand> --help") +
             "\n\nOutput:\n  " + cli::kOutputRule);
  cli::addTokenCommands(app);
  cli::addCryptoCommands(app);
  cli::addCertCommands(app);
  cli::addCodecCommands(app);
  cli::addConfigCommands(app);
  cli::addAmountCommands(app);
  cli::addValidateCommands(app);
  cli::addLogCommands(app);
  cli::addLibraryCommands(app);
  cli::addRegistryCommands(app);
  cli::addDocsCommands(app);
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) jsonAsked = jsonAsked || std::string(argv[i]) == "--json";
  if (pinOnCommandLine(argc, argv)) return fail(2, cli::kPinOnCommandLine);
  std::string unknown = unknownCommand(app, argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    if (!unknown.empty()) return fail(2, unknown + "\nRun with --help for more information.");
    std::string text = dynamic_cast<const CLI::ExtrasError *>(&e) ? unexpected(app, e.what()) : e.what();
    return fail(2, text + "\nRun with --help for more information.");
  } catch (const cli::UsageError &e) {
    return fail(2, e.what());
  } catch (const cli::Failure &e) {
    return fail(1, e.what());
  } catch (const std::bad_alloc &) {
    return fail(1, cli::kNoMemory);
  } catch (const BException &e) {
    return fail(1, cli::display(e.Text()));
  } catch (const TException &e) {
    return fail(1, cli::display(e.GetMessageA()));
  } catch (const std::exception &e) {
    return fail(1, e.what());
  }
  return 0;
}
