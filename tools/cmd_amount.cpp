// qlcrypt amount ...: the amount and rate formats of the host system and of
// the client, every conversion between them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "qlcrypt/text/amount.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// Builds the amount command: it picks a conversion from a table, checks that the input has the
// form this conversion reads, and prints the result. addAmountCommands takes the names from
// conversions() for the option check and the help; its callback looks up the Entry, has hasForm
// judge the text and only then converts it, unless --lenient skips the check. hasForm rests on
// decimal and digits, and formText words the refusal. Doubles are printed with 15 significant
// digits, so 0.1 stays 0.1.
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

using Conversion = std::function<std::string(const std::string &)>;

// The forms of the input, checked before the library reads it: the library
// makes a result of any text (see amount.h), so a wrong value would give a
// wrong amount. --lenient leaves the reading to the library.
enum class Form { Rate, Host, Currency, HostCurrency, Formatted, Amount };

// There is no default label, so a compiler that warns about switches can name a Form that gets no
// case.
const char *formText(Form f) {
  switch (f) {
    case Form::Rate: return "a rate: up to 4 integer digits and up to 7 decimals (5.85)";
    case Form::Host: return "a host amount: 15 characters, 14 digits and a digit or a sign letter (} J-R)";
    case Form::Currency: return "a currency amount: optional \"-\", digits, optional \".\" and decimals (-123.4)";
    case Form::HostCurrency:
      return "a currency amount that the host takes: optional \"-\", up to 13 integer digits, optional \".\" and "
             "decimals (-123.4)";
    case Form::Formatted:
      return "a formatted amount: optional \"-\", digits grouped by three with \",\", optional \".\" and decimals "
             "(1,234,567.89)";
    case Form::Amount: break;
  }
  return "a currency or formatted amount";
}

// Tests the range from from up to but not including to. An empty range fails, which is how decimal
// refuses an empty text, "-", ".5" and "5.".
bool digits(const std::string &s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Optional sign, an integer part that passes integer(), optional "." with
// decimals (up to maxDecimals).
bool decimal(const std::string &s, bool sign, const std::function<bool(size_t, size_t)> &integer,
             size_t maxDecimals = std::string::npos) {
  // Where sign is false a minus stays in the integer part and fails there, so a rate of -5 is
  // refused.
  size_t at = sign && !s.empty() && s[0] == '-' ? 1 : 0;
  size_t point = s.find('.', at);
  size_t end = point == std::string::npos ? s.size() : point;
  if (!integer(at, end)) return false;
  if (point == std::string::npos) return true;
  // A second point is among the characters tested here, so 1.2.3 fails.
  return digits(s, point + 1, s.size()) && s.size() - point - 1 <= maxDecimals;
}

bool hasForm(const std::string &s, Form f) {
  auto plain = [&](size_t most) {
    return [&s, most](size_t a, size_t b) { return digits(s, a, b) && b - a <= most; };
  };
  auto grouped = [&s](size_t a, size_t b) {
    if (digits(s, a, b)) return true;  // no separators at all
    size_t first = s.find(',', a);
    // The first group has one to three digits: 1234,567 and ,567 fail here.
    if (first == std::string::npos || first >= b || !digits(s, a, first) || first - a > 3) return false;
    // Each step covers a comma and three digits. In 1,234,567 g is 1, then 5, and the loop ends at
    // 9; in 1,23 the group would run past b and is refused.
    for (size_t g = first; g < b; g += 4)
      if (s[g] != ',' || g + 4 > b || !digits(s, g + 1, g + 4)) return false;
    return true;
  };
  switch (f) {
    case Form::Rate: return decimal(s, false, plain(4), 7);
    case Form::Host: {
      if (s.size() != 15 || !digits(s, 0, 14)) return false;
      char last = s[14];
      return (last >= '0' && last <= '9') || last == '}' || (last >= 'J' && last <= 'R');
    }
    case Form::Currency: return decimal(s, true, plain(std::string::npos));
    // A host amount has 15 digits, two of them decimals (00000000001234N is -123.45), which leaves
    // 13 for the integer part.
    case Form::HostCurrency: return decimal(s, true, plain(13));
    case Form::Formatted: return decimal(s, true, grouped);
    case Form::Amount: break;
  }
  // Amount comes here: either form will do, and the recursion goes one level deep.
  return hasForm(s, Form::Currency) || hasForm(s, Form::Formatted);
}

struct Entry {
  Conversion convert;
  Form form;
  const char *help;
};

const std::map<std::string, Entry> &conversions() {
  // Built on the first call and kept to the end of the program, so references to its entries stay
  // valid. The map sorts by name, which sets the order in the help and in the list of choices.
  static const std::map<std::string, Entry> table{
      {"format-inrt", {[](const std::string &s) { return FormatINRT(s, true); }, Form::Rate, "rate with a percent sign"}},
      {"inrt-to-as400", {INRTToAs400, Form::Rate, "rate to the host's 11 digits: 5.85 -> 00058500000"}},
      {"as400-to-currency", {As400ToCurrency, Form::Host, "host amount to currency: 00000000001234N -> -123.45"}},
      {"as400-to-strf", {As400ToStrF, Form::Host, "host amount to a formatted amount"}},
      {"currency-to-as400",
       {CurrencyToAs400, Form::HostCurrency, "currency to host amount: -123.4 -> 00000000001234}"}},
      {"currency-to-strf", {CurrencyToStrF, Form::Currency, "currency to formatted: 1234567.891 -> 1,234,567.89"}},
      {"strf-to-as400", {StrFToAs400, Form::Formatted, "formatted amount to host amount"}},
      {"strf-to-currency", {StrFToCurrency, Form::Formatted, "formatted amount to currency: 0,000.25 -> 0.25"}},
      {"to-currency",
       {StrToCurrency, Form::Amount, "an amount to currency with 2 decimals: 12.5 -> 12.50 (--lenient: 12ab -> 12.00)"}},
      {"currency-to-double",
       {[](const std::string &s) { return number(CurrencyToDouble(s)); }, Form::Currency, "currency as a number"}},
      {"strf-to-double",
       {[](const std::string &s) { return number(StrFToDouble(s)); }, Form::Formatted, "formatted amount as a number"}},
      {"cur-integer", {GetCurInteger, Form::Host, "integer part of a host amount: 00000000001234N -> 123"}},
  };
  return table;
}

}  // namespace

void addAmountCommands(CLI::App &app) {
  struct O {
    std::string conversion, value;
    bool lenient = false;
  };
  // CLI11 writes the options into O and runs the callback during parsing, after this function has
  // returned; the shared pointer held by the callback keeps O alive.
  auto o = std::make_shared<O>();
  auto *sub = app.add_subcommand("amount",
                                 "convert money amounts and rates between their text forms; decimals beyond those a "
                                 "form holds are cut, not rounded (0.999 -> 0.99)");
  std::vector<std::string> names;
  std::string list = "conversions:\n";
  for (const auto &c : conversions()) {
    names.push_back(c.first);
    // Pads the names to a column of 22. currency-to-double, the longest, has 18 characters and
    // gets 4 spaces; a name over 22 would make the unsigned subtraction wrap.
    list += "  " + c.first + std::string(22 - c.first.size(), ' ') + c.second.help + "\n";
  }
  sub->add_option("conversion", o->conversion, "one of the conversions below")->required()->check(choices(names));
  sub->add_option("value", o->value, "the amount or rate (\"-\": one per line of standard input)")->required();
  sub->add_flag("--lenient", o->lenient,
                "take any text as the library reads it (it builds a result from whatever stands where a digit is due)");
  sub->footer(list + "Decimals beyond those of the form are cut, not rounded: currency-to-strf 0.999 -> 0.99.\n" + example("  qlcrypt amount currency-to-as400 -123.4\n  qlcrypt amount as400-to-strf 000000123456789"));
  sub->callback([o] {
    const Entry &entry = conversions().at(o->conversion);
    auto convert = [&](const std::string &value, const std::string &where) {
      if (!o->lenient && !hasForm(value, entry.form))
        throw Failure(where + "\"" + value + "\" is not " + formText(entry.form) + " (--lenient takes it as it is)");
      return entry.convert(value);
    };
    if (o->value != "-") {
      std::cout << convert(o->value, "") << "\n";
      return;
    }
    // Every line is checked before any is printed: a failure leaves no
    // half-converted output behind.
    std::istringstream lines(readInput("-"));
    std::string line, out;
    // An empty line is not skipped: without --lenient it fits no form and stops the run with its
    // number, counted from 1.
    for (int n = 1; std::getline(lines, line); ++n) {
      // getline leaves the carriage return of a line that ends in CR LF, and the form check would
      // refuse it.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out += convert(line, "line " + std::to_string(n) + ": ") + "\n";
    }
    writeOutput("-", out);
  });
}

}  // namespace cli
