// qlcrypt amount ...: the amount and rate formats of the host system and of
// the client, every conversion between them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "qlcrypt/text/amount.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

using Conversion = std::function<std::string(const std::string &)>;

const std::map<std::string, std::pair<Conversion, const char *>> &conversions() {
  static const std::map<std::string, std::pair<Conversion, const char *>> table{
      {"format-inrt", {[](const std::string &s) { return FormatINRT(s, true); }, "rate with a percent sign"}},
      {"inrt-to-as400", {INRTToAs400, "rate to the host's 11 digits: 5.85 -> 00058500000"}},
      {"as400-to-currency", {As400ToCurrency, "host amount to currency: 00000000001234N -> -123.45"}},
      {"as400-to-strf", {As400ToStrF, "host amount to a formatted amount"}},
      {"currency-to-as400", {CurrencyToAs400, "currency to host amount: -123.4 -> 00000000001234}"}},
      {"currency-to-strf", {CurrencyToStrF, "currency to formatted: 1234567.891 -> 1,234,567.89"}},
      {"strf-to-as400", {StrFToAs400, "formatted amount to host amount"}},
      {"strf-to-currency", {StrFToCurrency, "formatted amount to currency: 0,000.25 -> 0.25"}},
      {"to-currency", {StrToCurrency, "any amount text to currency with 2 decimals: 12ab -> 12.00"}},
      {"currency-to-double", {[](const std::string &s) { return number(CurrencyToDouble(s)); }, "currency as a number"}},
      {"strf-to-double", {[](const std::string &s) { return number(StrFToDouble(s)); }, "formatted amount as a number"}},
      {"cur-integer", {GetCurInteger, "integer part of a host amount: 00000000001234N -> 123"}},
  };
  return table;
}

}  // namespace

void addAmountCommands(CLI::App &app) {
  struct O {
    std::string conversion, value;
  };
  auto o = std::make_shared<O>();
  auto *sub = app.add_subcommand("amount", "convert money amounts and rates between their text forms");
  std::vector<std::string> names;
  std::string list = "conversions:\n";
  for (const auto &c : conversions()) {
    names.push_back(c.first);
    list += "  " + c.first + std::string(22 - c.first.size(), ' ') + c.second.second + "\n";
  }
  sub->add_option("conversion", o->conversion, "one of the conversions below")->required()->check(CLI::IsMember(names));
  sub->add_option("value", o->value, "the amount or rate (\"-\": one per line of standard input)")->required();
  sub->footer(list + example("  qlcrypt amount currency-to-as400 -123.4\n  qlcrypt amount as400-to-strf 000000123456789"));
  sub->callback([o] {
    const Conversion &f = conversions().at(o->conversion).first;
    if (o->value != "-") {
      std::cout << f(o->value) << "\n";
      return;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::cout << f(line) << "\n";
    }
  });
}

}  // namespace cli
