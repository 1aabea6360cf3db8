// qlcrypt registry ...: the values of a key in the registry store, which on
// Linux is a folder tree under REGISTRY_DIR whose value files are not for
// reading by hand.
#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>
#include <memory>

#include "qlcrypt/host/registry.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// The values' data are read back up to 255 bytes (see host/registry.h).
constexpr size_t kMostValueBytes = 255;

struct Key {
  HKEY root;
  std::string sub;
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\ZRB" (or HKLM, and "/" between names).
Key keyOf(const std::string &path) {
  static const std::pair<const char *, HKEY> roots[] = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_USERS", HKEY_USERS},                 {"HKU", HKEY_USERS},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKCC", HKEY_CURRENT_CONFIG}};
  std::string p = path;
  for (char &c : p)
    if (c == '/') c = '\\';
  size_t cut = p.find('\\');
  std::string root = p.substr(0, cut), sub = cut == std::string::npos ? "" : p.substr(cut + 1);
  // Root keys in any case, as Windows takes them ("hklm").
  std::string upper = root;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto &r : roots)
    if (upper == r.first) {
      if (sub.empty()) throw UsageError("give a key under " + root + ": " + root + "\\SOFTWARE\\...");
      return {r.second, toAnsi(sub)};
    }
  throw UsageError("a key starts with a root key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKLM, ...): " + path);
}

StringMap valuesOf(const std::string &path) {
  Key k = keyOf(path);
  StringMap values;
  if (!ReadReg(k.root, k.sub, values)) throw Failure("no key " + path + " in the registry store");
  return values;
}

}  // namespace

void addRegistryCommands(CLI::App &app) {
  auto *reg = app.add_subcommand("registry", "values of the registry store (REGISTRY_DIR)");
  reg->require_subcommand(1);
  reg->footer(example("  qlcrypt registry list 'HKEY_LOCAL_MACHINE\\SOFTWARE\\ZRB\\QLClient\\Application'"));

  struct O {
    std::string key, name, value;
    bool json = false;
  };
  auto l = std::make_shared<O>();
  auto *list = reg->add_subcommand("list", "every value of a key, name=value");
  list->add_option("key", l->key, "the key, e.g. HKEY_LOCAL_MACHINE\\SOFTWARE\\ZRB\\QLClient")->required();
  list->add_flag("--json", l->json, "as a JSON object");
  list->footer(example("  qlcrypt registry list HKLM/SOFTWARE/ZRB/QLClient/Application"));
  list->callback([l] {
    StringMap values = valuesOf(l->key);
    std::string out = l->json ? "{" : "";
    bool first = true;
    for (const auto &v : values) {
      if (l->json)
        out += std::string(first ? "" : ",\n ") + jsonString(display(v.first)) + ": " + jsonString(display(v.second));
      else
        out += display(v.first) + "=" + display(v.second) + "\n";
      first = false;
    }
    writeOutput("-", out + (l->json ? "}\n" : ""));
  });

  auto g = std::make_shared<O>();
  auto *get = reg->add_subcommand("get", "one value of a key");
  get->add_option("key", g->key, "the key")->required();
  get->add_option("name", g->name, "the value's name")->required();
  get->footer(example("  qlcrypt registry get HKLM/SOFTWARE/ZRB/QLClient/Application Language"));
  get->callback([g] {
    StringMap values = valuesOf(g->key);
    std::string name = toAnsi(g->name);
    for (const auto &v : values) {
      std::string a = v.first, b = name;
      for (char &c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char &c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (a == b) return writeOutput("-", display(v.second) + "\n");
    }
    throw Failure("no value " + g->name + " in " + g->key);
  });

  auto s = std::make_shared<O>();
  auto *set = reg->add_subcommand("set", "write a string value (the key is made when missing)");
  set->add_option("key", s->key, "the key")->required();
  set->add_option("name", s->name, "the value's name")->required();
  set->add_option("value", s->value, "the text")->required();
  set->footer(example("  qlcrypt registry set HKLM/SOFTWARE/ZRB/QLClient/Application Language English"));
  set->callback([s] {
    Key k = keyOf(s->key);
    std::string name = toAnsi(s->name), value = toAnsi(s->value);
    if (name.empty() || name.size() > 255) throw UsageError("a value's name has 1 to 255 bytes");
    if (value.size() > kMostValueBytes)
      throw Failure("the registry store reads back values of at most " + std::to_string(kMostValueBytes) +
                    " bytes; this one has " + std::to_string(value.size()));
    if (!WriteReg(k.root, k.sub, StringMap{{name, value}})) throw Failure("cannot write " + s->key);
  });
}

}  // namespace cli
