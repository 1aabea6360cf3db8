// qlcrypt log: a line in the library's log file, and qlcrypt ordinals: the
// flat functions that the library exports.
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>

#include "qlcrypt/host/comm_log.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/settings.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"

namespace cli {

void addLogCommands(CLI::App &app) {
  struct O {
    std::string message, severity = "info";
  };
  auto o = std::make_shared<O>();
  auto *sub = app.add_subcommand("log", "append a line to the log file (qlcrypt.log in LOG_DIR)");
  sub->add_option("message", o->message, "the text")->required();
  sub->add_option("-s,--severity", o->severity, "error, warn, info or a number")->capture_default_str();
  sub->footer(example("  qlcrypt log --severity warn 'nightly import late'"));
  sub->callback([o] {
    static const std::map<std::string, int> names{{"error", 0}, {"warn", 1}, {"info", 2}};
    int severity;
    auto it = names.find(o->severity);
    if (it != names.end()) {
      severity = it->second;
    } else {
      try {
        size_t used = 0;
        severity = std::stoi(o->severity, &used);
        if (used != o->severity.size()) throw std::invalid_argument("");
      } catch (const std::exception &) {
        throw UsageError("severity is error, warn, info or a number: " + o->severity);
      }
    }
    CommLog(toAnsi(o->message), severity);
    std::string file = platform::joinPath(platform::setting("LOG_DIR"), host::kLogFileName);
    if (!platform::fileExists(file)) throw Failure("cannot write " + file);
    std::cerr << file << "\n";
  });
}

void addLibraryCommands(CLI::App &app) {
  auto *sub = app.add_subcommand("ordinals", "load the library and list the flat functions it exports by ordinal");
  sub->footer(example("  qlcrypt ordinals"));
  sub->callback([] {
    int found = 0;
    for (unsigned n = 1; n < 1000; ++n) {
      try {
        flatByOrdinal(n);
      } catch (const Failure &) {
        continue;
      }
      std::cout << "ordinal " << n << "\n";
      ++found;
    }
    // The release entry point takes null and does nothing: a safe first call.
    FLAT(TokenFreeBuffer)(nullptr);
    std::cout << found << " flat functions in " << libraryFile() << "\n";
    if (!found) throw Failure("no flat functions");
  });
}

}  // namespace cli
