// qlcrypt config ...: configuration documents, loaded and written back in
// their normalised form.
#include <CLI/CLI.hpp>

#include <memory>

#include "qlcrypt/config/ini.h"
#include "qlcrypt/config/properties.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// Registers the config subcommands ini and properties, and has addInstallationCommands add its own
// to the same parent. Both callbacks read the whole input, load it into a document object and
// print either the document's own text form or, with --get, a single value. The options sit in
// shared structs captured by the callbacks, because parsing happens after this function has
// returned.
void addDocuments(CLI::App *config) {
  struct O {
    std::string in = "-", out = "-", get, section;
  };
  auto i = std::make_shared<O>();
  auto *ini = config->add_subcommand("ini", "load an INI text and print it normalised, or one value of it");
  addInput(ini, i->in, "INI text");
  ini->add_option("-o,--out", i->out, "file for the result")->capture_default_str();
  auto *section = ini->add_option("--section", i->section, "with --get: the section");
  // The parser refuses --get without --section, so the lookup below has both names to work with.
  ini->add_option("--get", i->get, "only the value of this key")->needs(section);
  ini->footer(example("  qlcrypt config ini client.ini\n  qlcrypt config ini client.ini --section Server --get Host"));
  ini->callback([i] {
    TIni doc;
    doc.LoadFromStream(readInput(i->in));
    if (i->get.empty()) return writeOutput(i->out, doc.ToString());
    // Names typed at the terminal, looked up in the document's code page.
    const std::string section = toAnsi(i->section), key = toAnsi(i->get);
    // Asked first, so that a missing key is an error and is not mistaken for a key with an empty
    // value.
    if (!doc.ContainsKey(section, key)) throw Failure("no key " + i->get + " in section " + i->section);
    writeText(i->out, doc.GetProperty(section, key));
  });

  auto p = std::make_shared<O>();
  auto *props = config->add_subcommand("properties", "load a properties text and print it normalised, or one value");
  addInput(props, p->in, "properties text");
  props->add_option("-o,--out", p->out, "file for the result")->capture_default_str();
  props->add_option("--get", p->get, "only the value of this key");
  props->footer(example("  qlcrypt config properties app.properties --get timeout"));
  props->callback([p] {
    std::string text = readInput(p->in);
    // The loader takes its length as an int, and 0x7FFFFFFF is the largest one; a longer text
    // would not survive the cast.
    if (text.size() > 0x7FFFFFFF) throw Failure("input too large");
    TProperties doc;
    if (!doc.LoadFromStream(text.data(), static_cast<int>(text.size())))
      throw Failure("not a properties text (every line must hold \"=\")");
    if (p->get.empty()) return writeOutput(p->out, doc.ToString());
    // The key is converted once and used for both the test and the lookup, while the message shows
    // it as typed.
    const std::string key = toAnsi(p->get);
    if (!doc.ContainsKey(key)) throw Failure("no key " + p->get);
    writeText(p->out, doc[key]);
  });
}

}  // namespace

void addConfigCommands(CLI::App &app) {
  auto *config = app.add_subcommand("config", "configuration documents");
  config->require_subcommand(1);
  config->footer(example("  qlcrypt config ini client.ini"));
  addDocuments(config);
  addInstallationCommands(config);
}

}  // namespace cli
