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

std::string man(const CLI::App &app) {
  std::ostringstream s;
  s << ".TH QLCRYPT 1 \"\" \"qlcrypt " << QLCRYPT_VERSION << "\" \"User Commands\"\n"
    << ".SH NAME\nqlcrypt \\- the command\\-line tool of the qlcrypt library\n"
    << ".SH SYNOPSIS\n.B qlcrypt\n\\fIgroup\\fR [\\fIcommand\\fR] [\\fIoptions\\fR] [\\fIfile\\fR]\n"
    << ".SH DESCRIPTION\n" << roff(app.get_description()) << "\n"
    << ".PP\nExit status: 0 success, 1 the operation failed, 2 wrong usage.\n"
    << ".SH COMMANDS\n";
  manOf(app, s, true);
  s << ".SH ENVIRONMENT\nEvery setting NAME is read from QLCRYPT_NAME: TOKEN_DIR, TOKEN_LIBRARY, TOKEN_LANGUAGE, "
       "LOG_DIR, REGISTRY_DIR, CONFIG_KEY_FILE, CODEPAGE, RC4_DEFAULT_KEY, ...; QLCRYPT_PIN and QLCRYPT_NEW_PIN give "
       "PINs.\n";
  return s.str();
}

void completionOf(const CLI::App &app, std::ostringstream &s) {
  std::string words;
  for (const CLI::App *sub : commandsOf(app)) words += sub->get_name() + " ";
  for (const CLI::Option *o : app.get_options()) {
    for (const std::string &l : o->get_lnames()) words += "--" + l + " ";
    for (const std::string &n : o->get_snames()) words += "-" + n + " ";
  }
  s << "    \"" << (app.get_parent() ? pathOf(app) : std::string()) << "\") words=\"" << words << "\" ;;\n";
  for (const CLI::App *sub : commandsOf(app)) completionOf(*sub, s);
}

std::string bash(const CLI::App &app) {
  std::ostringstream s;
  s << "# bash completion of qlcrypt " << QLCRYPT_VERSION << ", made from its commands.\n"
    << "_qlcrypt() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" w i words\n"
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
    << "  if [[ $cur == -* || -n $words ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    << "  fi\n"
    << "  [[ $cur != -* ]] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
    << "}\n"
    << "complete -o filenames -F _qlcrypt qlcrypt\n";
  return s.str();
}

}  // namespace

void addDocsCommands(CLI::App &app) {
  auto *docs = app.add_subcommand("docs", "the manual page or the bash completion, from the commands' help");
  docs->group("");  // not in the help
  auto kind = std::make_shared<std::string>();
  docs->add_option("kind", *kind, "man or bash")->required()->check(CLI::IsMember({"man", "bash"}));
  docs->callback([&app, kind] { writeOutput("-", *kind == "man" ? man(app) : bash(app)); });
}

}  // namespace cli
