// qlcrypt docs man|bash: the manual page (roff) and the bash completion,
// made from the commands and options the tool has, so that they always
// match its help. The build writes them next to the tool; the command is
// not listed in the help.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qlcrypt/platform/settings.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

std::vector<const CLI::App *> commandsOf(const CLI::App &app) {
  std::vector<const CLI::App *> out;
  for (const CLI::App *s : app.get_subcommands([](const CLI::App *a) { return !a->get_group().empty(); }))
    out.push_back(s);
  return out;
}

std::string pathOf(const CLI::App &app) {
  std::string path = app.get_name();
  for (const CLI::App *p = app.get_parent(); p && p->get_parent(); p = p->get_parent()) path = p->get_name() + " " + path;
  return path;
}

// roff text: backslashes and leading dots escaped.
std::string roff(const std::string &text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '-')
      out += "\\-";
    else if (lineStart && (c == '.' || c == '\''))
      out += std::string("\\&") + c;
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

void manOf(const CLI::App &app, std::ostringstream &s, bool top) {
  if (!top) {
    s << ".SS \"qlcrypt " << roff(pathOf(app)) << "\"\n" << roff(app.get_description()) << "\n";
    for (const CLI::Option *o : app.get_options()) {
      if (o->get_name() == "--help" || o->get_group().empty()) continue;
      s << ".TP\n.B " << roff(o->get_name(true, true)) << "\n" << roff(o->get_description()) << "\n";
    }
    std::string footer = app.get_footer();
    if (!footer.empty()) s << ".PP\n.nf\n" << roff(footer.substr(footer.find_first_not_of('\n'))) << "\n.fi\n";
  }
  for (const CLI::App *sub : commandsOf(app)) manOf(*sub, s, false);
}

// The settings the tool reads, with their defaults as the manual page
// states them: folders under the user's XDG folders, secrets not spelt out.
std::string settingsText() {
  struct Row {
    const char *name, *meaning, *fallback;  // fallback: the default when not the library's own
  };
  static const Row rows[] = {
      {"TOKEN_DIR", "the software tokens' store", "$XDG_DATA_HOME/qlcrypt/token (~/.local/share/qlcrypt/token)"},
      {"TOKEN_LIBRARY", "the token library", nullptr},
      {"TOKEN_MODULE", "the PKCS#11 module, under the PKCS#11 token library", nullptr},
      {"TOKEN_LANGUAGE", "the token's texts: chn, eng or fan", "the token's own"},
      {"TOKEN_KEY_ALG", "rsa or sm2, for new key pairs", nullptr},
      {"TOKEN_KEY_BITS", "RSA key length of new token keys", nullptr},
      {"TOKEN_PIN_LIMIT", "wrong PINs before a software token locks", nullptr},
      {"TOKEN_PIN_ITERATIONS", "iterations of the derivation of a software token's PIN key", nullptr},
      {"FACTORY_PIN", "the PIN of a new software token", "built in"},
      {"LOG_DIR", "the folder of qlcrypt.log", "$XDG_STATE_HOME/qlcrypt (~/.local/state/qlcrypt)"},
      {"REGISTRY_DIR", "the registry store", "$XDG_CONFIG_HOME/qlcrypt/registry (~/.config/qlcrypt/registry)"},
      {"LOCK_DIR", "the lock files", "$XDG_RUNTIME_DIR/qlcrypt/locks (~/.cache/qlcrypt/locks)"},
      {"CONFIG_KEY_FILE", "the key of encrypted configuration files",
       "$XDG_CONFIG_HOME/qlcrypt/config.key (~/.config/qlcrypt/config.key)"},
      {"CODEPAGE", "the library's code page (936 GBK, 950 Big5, 65001 UTF-8)", nullptr},
      {"SYM_IV", "the 8-byte IV of DES and RC5", "built in"},
      {"SM4_IV", "the 16-byte IV of SM4", "built in"},
      {"RC4_DEFAULT_KEY", "the RC4 key without --key-file", "built in"},
  };
  std::ostringstream s;
  for (const Row &r : rows) {
    std::string fallback = r.fallback ? r.fallback : platform::settingDefault(r.name);
    s << ".TP\n.B QLCRYPT_" << roff(r.name) << "\n" << roff(r.meaning) << "; default: " << roff(fallback) << "\n";
  }
  return s.str();
}

std::string man(const CLI::App &app) {
  std::ostringstream s;
  s << ".TH QLCRYPT 1 \"" << QLCRYPT_DOC_DATE << "\" \"qlcrypt " << QLCRYPT_VERSION << "\" \"User Commands\"\n"
    << ".SH NAME\nqlcrypt \\- the command\\-line tool of the qlcrypt library\n"
    << ".SH SYNOPSIS\n.B qlcrypt\n\\fIgroup\\fR [\\fIcommand\\fR] [\\fIoptions\\fR] [\\fIfile\\fR]\n"
    << ".SH DESCRIPTION\n" << roff(app.get_description()) << "\n"
    << ".SH OUTPUT\n" << roff(kOutputRule) << "\n"
    << ".SH COMMANDS\n";
  manOf(app, s, true);
  s << ".SH EXIT STATUS\n.TP\n.B 0\nsuccess\n.TP\n.B 1\nthe operation failed: bad data, a wrong PIN, a signature "
       "that does not hold, a value that does not validate, a file that cannot be read\n.TP\n.B 2\nwrong usage: an "
       "unknown command or option, options that exclude each other, a command without what it needs, binary output "
       "to a terminal\n"
    << ".SH ENVIRONMENT\nEvery setting NAME is read from the variable QLCRYPT_NAME at each use.\n"
    << settingsText()
    << ".TP\n.B QLCRYPT_PIN\\fR, \\fBQLCRYPT_NEW_PIN\n"
       "the PIN and the new PIN, when no \\-\\-pin\\-file or \\-\\-new\\-pin\\-file is given; else the tool asks "
       "at the terminal\n"
    << ".SH FILES\n.TP\n.I $XDG_DATA_HOME/qlcrypt/token/\nthe software tokens (TOKEN_DIR)\n"
       ".TP\n.I $XDG_STATE_HOME/qlcrypt/qlcrypt.log\nthe log (LOG_DIR)\n"
       ".TP\n.I $XDG_CONFIG_HOME/qlcrypt/registry/\nthe registry store (REGISTRY_DIR)\n"
       ".TP\n.I $XDG_CONFIG_HOME/qlcrypt/config.key\nthe configuration key (CONFIG_KEY_FILE)\n"
       ".TP\n.I $XDG_RUNTIME_DIR/qlcrypt/locks/\nthe lock files (LOCK_DIR)\n"
    << ".SH SEE ALSO\n.BR openssl (1),\n.BR openssl\\-dgst (1),\n.BR openssl\\-x509 (1),\n.BR sha256sum (1),\n"
       ".BR pkcs11\\-tool (1)\n.PP\nThe library's guide: /usr/share/doc/libqlcrypt\\-dev/\n";
  return s.str();
}

// The values an option takes, from its type ("TEXT:{rsa,sm2}"); names with
// spaces are left out (the completion splits at them).
std::vector<std::string> choicesOf(const CLI::Option &o) {
  std::string type = o.get_type_name();
  size_t open = type.find('{'), close = type.find('}', open);
  std::vector<std::string> out;
  if (open == std::string::npos || close == std::string::npos) return out;
  std::istringstream list(type.substr(open + 1, close - open - 1));
  for (std::string v; std::getline(list, v, ',');)
    if (!v.empty() && v.find(' ') == std::string::npos) out.push_back(v);
  return out;
}

// Whether the value of an option or argument names a file: inputs and
// outputs, keys, certificates, signatures.
bool takesFile(const CLI::Option &o) {
  std::vector<std::string> names = o.get_lnames();
  if (!o.get_name(true, false).empty()) names.push_back(o.get_name(true, false));
  for (const std::string &n : o.get_snames()) names.push_back(n);
  auto ends = [](const std::string &n, const std::string &tail) {
    return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const std::string &n : names)
    for (const char *tail : {"file", "files", "in", "out", "key", "cert", "sig", "confcrypt", "i", "o", "s", "f"})
      if (n == tail || ends(n, std::string("-") + tail)) return true;
  return false;
}

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// One branch of the completion: the words after the command (its
// subcommands and options, the values of its first argument), whether file
// names fit there, and the values that fit after each option that takes one
// ("-" for none).
void completionOf(const CLI::App &app, std::ostringstream &s) {
  std::vector<std::string> words;
  for (const CLI::App *sub : commandsOf(app)) words.push_back(sub->get_name());
  std::ostringstream prev;
  bool files = false, firstArgument = true;
  for (const CLI::Option *o : app.get_options()) {
    std::vector<std::string> typed;
    for (const std::string &l : o->get_lnames()) typed.push_back("--" + l);
    for (const std::string &n : o->get_snames()) typed.push_back("-" + n);
    words.insert(words.end(), typed.begin(), typed.end());
    std::vector<std::string> values = choicesOf(*o);
    if (o->get_positional() && firstArgument) words.insert(words.end(), values.begin(), values.end());
    if (o->get_positional()) {
      firstArgument = false;
      files = files || (values.empty() && takesFile(*o));
    }
    if (typed.empty() || o->get_items_expected_max() == 0 || o->get_type_size_max() == 0) continue;
    std::string pattern;
    for (const std::string &t : typed) pattern += (pattern.empty() ? "" : "|") + t;
    prev << pattern << ") values=\"" << (values.empty() ? (takesFile(*o) ? "@files" : "-") : joined(values))
         << "\" ;; ";
  }
  s << "    \"" << (app.get_parent() ? pathOf(app) : std::string()) << "\") words=\"" << joined(words)
    << "\" files=" << (files ? 1 : 0);
  if (!prev.str().empty()) s << "\n      case \"$prev\" in " << prev.str() << "esac";
  s << " ;;\n";
  for (const CLI::App *sub : commandsOf(app)) completionOf(*sub, s);
}

std::string bash(const CLI::App &app) {
  std::ostringstream s;
  s << "# bash completion of qlcrypt " << QLCRYPT_VERSION << ", made from its commands.\n"
    << "_qlcrypt() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path=\"\" w i words files=0 "
       "values=\"\"\n"
    << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "    w=${COMP_WORDS[i]}\n"
    << "    [[ $w == -* ]] && continue\n"
    << "    case \"${path:+$path }$w\" in\n";
  // Only command paths extend the path; other words are values.
  std::ostringstream paths;
  std::vector<const CLI::App *> todo = commandsOf(app);
  while (!todo.empty()) {
    const CLI::App *a = todo.back();
    todo.pop_back();
    paths << "      \"" << pathOf(*a) << "\") path=\"" << pathOf(*a) << "\" ;;\n";
    for (const CLI::App *sub : commandsOf(*a)) todo.push_back(sub);
  }
  s << paths.str() << "    esac\n  done\n  case \"$path\" in\n";
  completionOf(app, s);
  s << "  esac\n"
    << "  COMPREPLY=()\n"
    << "  case \"$values\" in\n"
    << "    -) return ;;\n"
    << "    @files) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
    << "    ?*) COMPREPLY=($(compgen -W \"$values\" -- \"$cur\")); return ;;\n"
    << "  esac\n"
    << "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    << "  [[ $cur != -* && $files == 1 ]] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
    << "}\n"
    << "complete -o filenames -F _qlcrypt qlcrypt\n";
  return s.str();
}

}  // namespace

void addDocsCommands(CLI::App &app) {
  auto *docs = app.add_subcommand("docs", "the manual page or the bash completion, from the commands' help");
  docs->group("");  // not in the help
  auto kind = std::make_shared<std::string>();
  docs->add_option("kind", *kind, "man or bash")->required()->check(choices({"man", "bash"}));
  docs->callback([&app, kind] { writeOutput("-", *kind == "man" ? man(app) : bash(app)); });
}

}  // namespace cli
