// qlcrypt log: a line in the library's log file, and qlcrypt ordinals: the
// flat functions that the library exports.
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
  auto *sub = app.add_subcommand("log", "append a line to the log file (qlcrypt.log in LOG_DIR), or show the file");
  sub->add_option("message", o->message, "the text");
  sub->add_option("-s,--severity", o->severity, "error, warn, info or a number")->capture_default_str();
  sub->footer(example("  qlcrypt log --severity warn 'nightly import late'\n  qlcrypt log show"));
  auto *show = sub->add_subcommand("show", "print the log file, its text converted from the code page");
  show->callback([] {
    std::string file = platform::joinPath(platform::setting("LOG_DIR"), host::kLogFileName);
    std::string text = readInput(file), out;
    // Line by line: the file is in the code page, UTF-8 lines stay as they are.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      size_t next = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(at, (end == std::string::npos ? text.size() : end) - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out += display(line) + "\n";
      at = next;
    }
    writeOutput("-", out);
  });
  sub->callback([o, sub] {
    if (!sub->got_subcommand("show") && o->message.empty()) throw UsageError("message is required (or: log show)");
    if (sub->got_subcommand("show")) return;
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
      } catch (const std::logic_error &) {  // not a number, or out of range
        throw UsageError("severity is error, warn, info or a number: " + o->severity);
      }
    }
    CommLog(toAnsi(o->message), severity);
    std::string file = platform::joinPath(platform::setting("LOG_DIR"), host::kLogFileName);
    if (!platform::fileExists(file)) throw Failure("cannot write " + file);
    std::cerr << file << "\n";
  });
}

// The flat functions by ordinal, with the names of qlcrypt_flat.h.
const std::map<unsigned, const char *> &flatNames() {
  static const std::map<unsigned, const char *> names{
      {QLCRYPT_ORDINAL_TokenFreeBuffer, "TokenFreeBuffer"},
      {QLCRYPT_ORDINAL_TokenChangePin, "TokenChangePin"},
      {QLCRYPT_ORDINAL_TokenRenewRequest, "TokenRenewRequest"},
      {QLCRYPT_ORDINAL_TokenCertField, "TokenCertField"},
      {QLCRYPT_ORDINAL_TokenEnvelopeDecrypt, "TokenEnvelopeDecrypt"},
      {QLCRYPT_ORDINAL_TokenSignCert, "TokenSignCert"},
      {QLCRYPT_ORDINAL_TokenSign, "TokenSign"},
      {QLCRYPT_ORDINAL_TokenInstallCerts, "TokenInstallCerts"},
      {QLCRYPT_ORDINAL_TokenEnvelopeEncrypt, "TokenEnvelopeEncrypt"},
      {QLCRYPT_ORDINAL_TokenType, "TokenType"},
      {QLCRYPT_ORDINAL_TokenSetLanguage, "TokenSetLanguage"},
      {QLCRYPT_ORDINAL_TokenGetLanguage, "TokenGetLanguage"},
      {QLCRYPT_ORDINAL_TokenNumber, "TokenNumber"},
      {QLCRYPT_ORDINAL_TokenFind, "TokenFind"},
      {QLCRYPT_ORDINAL_TokenMd5Sign, "TokenMd5Sign"},
      {QLCRYPT_ORDINAL_TokenSetFirstPin, "TokenSetFirstPin"},
      {QLCRYPT_ORDINAL_TokenState, "TokenState"},
      {QLCRYPT_ORDINAL_SoftRc4, "SoftRc4"},
      {QLCRYPT_ORDINAL_SoftDecrypt, "SoftDecrypt"},
      {QLCRYPT_ORDINAL_SoftEncrypt, "SoftEncrypt"},
      {QLCRYPT_ORDINAL_SoftDigest, "SoftDigest"},
      {QLCRYPT_ORDINAL_SoftHmacMd5, "SoftHmacMd5"},
      {QLCRYPT_ORDINAL_SoftHmacSha1, "SoftHmacSha1"},
      {QLCRYPT_ORDINAL_SoftVerify, "SoftVerify"},
      {QLCRYPT_ORDINAL_SoftDesEncrypt, "SoftDesEncrypt"},
      {QLCRYPT_ORDINAL_SoftDesDecrypt, "SoftDesDecrypt"},
  };
  return names;
}

void addLibraryCommands(CLI::App &app) {
  auto json = std::make_shared<bool>(false);
  auto *sub = app.add_subcommand("ordinals", "load the library and list the flat functions it exports by ordinal");
  sub->add_flag("--json", *json, "as a JSON array of {ordinal, name}");
  sub->footer(example("  qlcrypt ordinals"));
  sub->callback([json] {
    std::vector<std::pair<unsigned, std::string>> found;
    for (unsigned n = 1; n < 1000; ++n) {
      try {
        flatByOrdinal(n);
      } catch (const Failure &) {
        continue;
      }
      auto it = flatNames().find(n);
      found.emplace_back(n, it == flatNames().end() ? std::string() : it->second);
    }
    // The release entry point takes null and does nothing: a safe first call.
    FLAT(TokenFreeBuffer)(nullptr);
    std::string out = *json ? "[" : "";
    for (size_t i = 0; i < found.size(); ++i) {
      const auto &f = found[i];
      if (*json)
        out += std::string(i ? ",\n " : "") + "{\"ordinal\": " + std::to_string(f.first) +
               ", \"name\": " + (f.second.empty() ? std::string("null") : jsonString(f.second)) + "}";
      else
        out += "ordinal " + std::to_string(f.first) + (f.second.empty() ? "" : "  " + f.second) + "\n";
    }
    std::cout << out << (*json ? "]\n" : "");
    std::cerr << found.size() << " flat functions in " << libraryFile() << "\n";
    if (found.empty()) throw Failure("no flat functions");
  });
}

}  // namespace cli
