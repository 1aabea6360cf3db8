// qlcrypt validate ...: the field validators, on one value or on every line
// of a file. Exit status 1 when a value does not pass.
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "tools/cli.h"
#include "tools/commands.h"
#include "qlcrypt/validate/validators.h"

namespace cli {
namespace {

using Check = std::function<bool(const std::string &)>;

// Must not be copied or moved: the "length" entry captures this, and in a copy it would still read
// min and max of the old object. It is therefore built in place inside the shared options below.
struct Validators {
  int min = 0, max = 0;
  // Maps a validator's name to its check and to the line of help that describes it. A new entry
  // here appears in the help and among the accepted names without further changes.
  std::map<std::string, std::pair<Check, const char *>> table;
  Validators() {
    table = {
        {"name", {IsName, "no ~ ` ! @ # $ % ^ & * ( ) | \\ { } [ ] : ; \" ' < > , / ?"}},
        {"digits", {IsAllDigit, "digits only"}},
        {"date", {IsDate, "YYYYMMDD, a real date"}},
        {"time", {IsTime, "HHMMSS"}},
        {"currency", {IsCurrency, "plain amount: sign, up to 13 digits, up to 2 decimals"}},
        {"cert-no", {IsCertNo, "digits, letters, ( ) -"}},
        {"alphanumeric", {IsAlphanumeric, "digits and letters"}},
        {"mobile", {IsMobil, "11 digits starting 13"}},
        {"telephone", {IsTelphone, "6 to 22 of digits, space, ( ) -"}},
        {"printable", {IsAllChar, "printable ASCII, no space"}},
        {"email", {IsEmail, "holds @ not at its end, at most 35 bytes"}},
        {"account", {IsAccount, "11 to 35 digits or letters"}},
        {"province", {IsProvince, "ends in a province word, at most 20 bytes"}},
        {"city", {IsCity, "ends in a city word, at most 20 bytes"}},
        {"length", {[this](const std::string &s) { return CheckLength(s, min, max); }, "--min to --max bytes"}},
        {"simple-password", {[](const std::string &s) { return !IsSimplePasswd(s); },
                             "passes when the password is NOT too simple"}},
    };
  }
};

}  // namespace

void addValidateCommands(CLI::App &app) {
  struct O {
    Validators v;
    std::string kind, value, file;
    bool raw = false, json = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = app.add_subcommand("validate", "check a field value, or every line of a file");
  std::vector<std::string> names;
  std::string list = "validators:\n";
  for (const auto &c : o->v.table) {
    names.push_back(c.first);
    list += "  " + c.first + std::string(18 - c.first.size(), ' ') + c.second.second + "\n";
  }
  sub->add_option("validator", o->kind, "one of the validators below")->required()->check(choices(names));
  auto *value = sub->add_option("value", o->value, "the value");
  auto *file = sub->add_option("-f,--file", o->file, "a file of values, one per line (\"-\": standard input)");
  value->excludes(file);
  auto *lo = sub->add_option("--min", o->v.min, "length: fewest bytes");
  auto *hi = sub->add_option("--max", o->v.max, "length: most bytes");
  sub->add_flag("--raw", o->raw, "values are bytes of the code page already (else UTF-8 text is converted)");
  sub->add_flag("--json", o->json, "with --file: the results as a JSON array")->needs(file);
  sub->footer(list + example("  qlcrypt validate date 20240229\n  qlcrypt validate account -f accounts.txt"));
  sub->callback([o, value, file, lo, hi] {
    if (!value->count() && !file->count()) throw UsageError("give a value or --file");
    bool bounds = lo->count() || hi->count();
    if (o->kind == "length" && !(lo->count() && hi->count())) throw UsageError("length needs --min and --max");
    if (o->kind != "length" && bounds) throw UsageError("--min and --max are for the length validator only");
    if (o->kind == "length" && (o->v.min < 0 || o->v.max < o->v.min))
      throw UsageError("length needs 0 <= --min <= --max");
    const Check &check = o->v.table.at(o->kind).first;
    auto passes = [&](const std::string &s) { return check(o->raw ? s : toAnsi(s)); };
    if (value->count()) {
      bool ok = passes(o->value);
      std::cout << (ok ? "valid" : "invalid") << "\n";
      if (!ok) throw Failure(o->kind + ": not valid");
      return;
    }
    std::istringstream lines(readInput(o->file));
    std::string line;
    int bad = 0, n = 0;
    if (o->json) std::cout << "[";
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool ok = passes(line);
      bad += ok ? 0 : 1;
      ++n;
      if (o->json)
        std::cout << (n > 1 ? ",\n " : "") << "{\"line\": " << n << ", \"value\": " << jsonString(display(line))
                  << ", \"valid\": " << (ok ? "true" : "false") << "}";
      else
        std::cout << (ok ? "valid  " : "invalid") << "\t" << n << "\t" << line << "\n";
    }
    if (o->json) std::cout << "]\n";
    if (bad) throw Failure(std::to_string(bad) + " of " + std::to_string(n) + " lines not valid");
  });
}

}  // namespace cli
