// qlcrypt config encrypt|decrypt|new-key|lookup|convert: configuration files
// of the client's installation, through the configuration cipher module
// (bound by ordinal as the library binds it), the system property
// dictionary and the code converter. Paths given to the module are in the
// code page, as a client gives them.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "qlcrypt/codeconv/code_converter.h"
#include "qlcrypt/config/sysprop/sys_property.h"
#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/output_file.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/text/exception.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"

namespace cli {
namespace {

// The configuration cipher module: the one given, else the one installed
// next to the library, else the one of the build tree.
class Confcrypt {
 public:
  explicit Confcrypt(const std::string &given) {
    std::vector<std::string> candidates;
    if (!given.empty()) {
      candidates.push_back(given);
    } else {
      std::string lib = libraryFile();
      std::string dir = lib.substr(0, lib.find_last_of("/\\") + 1);
#if defined(_WIN32)
      candidates = {dir + "confcrypt.dll"};
#else
      candidates = {dir + "libconfcrypt.so.1", dir + "libconfcrypt.so"};
#endif
#if defined(QLCRYPT_BUILD_LIBRARY_FILE) && defined(QLCRYPT_BUILD_CONFCRYPT_FILE)
      // In the build tree the modules live in folders of their own.
      std::error_code ec;
      if (std::filesystem::equivalent(lib, QLCRYPT_BUILD_LIBRARY_FILE, ec))
        candidates.push_back(QLCRYPT_BUILD_CONFCRYPT_FILE);
#endif
    }
    std::string error;
    for (const std::string &c : candidates) {
      if (!platform::fileExists(c)) continue;
      module_ = platform::loadModule(c, &error);
      if (module_) return;
    }
    throw Failure("cannot load the configuration cipher module" + (error.empty() ? "" : ": " + error) +
                  " (give it with --confcrypt)");
  }
  ~Confcrypt() { platform::freeModule(module_); }
  Confcrypt(const Confcrypt &) = delete;
  Confcrypt &operator=(const Confcrypt &) = delete;

  platform::ModuleHandle module() const { return module_; }
  void *at(unsigned ordinal) const {
    void *p = platform::procByOrdinal(module_, ordinal);
    if (!p) throw Failure("the configuration cipher module exports no ordinal " + std::to_string(ordinal));
    return p;
  }

 private:
  platform::ModuleHandle module_ = nullptr;
};

#define CONF(m, Name) reinterpret_cast<Name##_fn>((m).at(CONFCRYPT_ORDINAL_##Name))

// The key file of CONFIG_KEY_FILE as the module takes it (docs/confcrypt.md):
// one line of 64 hexadecimal digits, then only white space. Throws Failure
// naming what is wrong with it, so that the module's single "no" is not
// left to explain a missing key.
void checkKeyFile() {
  std::string path = platform::setting("CONFIG_KEY_FILE");
  platform::Secret key;
  try {
    key.str() = readInput(path);
  } catch (const Failure &e) {
    throw Failure("the key file of CONFIG_KEY_FILE: " + std::string(e.what()));
  }
  size_t digits = 0;
  const std::string &k = key.str();
  while (digits < k.size() && std::isxdigit(static_cast<unsigned char>(k[digits]))) ++digits;
  bool rest = k.find_first_not_of(" \t\r\n", digits) == std::string::npos;
  if (digits != 64 || !rest)
    throw Failure("the key file " + path + " is not a configuration key (one line of 64 hexadecimal digits)");
}

// A configuration file as the module writes it: the header (magic QLCF,
// version 1, cipher 1, two zero bytes, nonce) and the tag around the text.
void checkConfigurationFile(const std::string &path) {
  std::string bytes = readInput(path);
  const size_t header = 20, tag = 16;
  if (bytes.size() < header + tag || bytes.compare(0, 4, "QLCF") != 0)
    throw Failure(path + " is not an encrypted configuration file");
  if (bytes[4] != 1 || bytes[5] != 1 || bytes[6] != 0 || bytes[7] != 0)
    throw Failure(path + " is an encrypted configuration file of another version or cipher");
}

void addCipherFiles(CLI::App *config) {
  struct O {
    std::string in = "-", out, confcrypt;
  };
  auto e = std::make_shared<O>();
  auto *enc = config->add_subcommand("encrypt", "encrypt a configuration file with the key of CONFIG_KEY_FILE");
  addInput(enc, e->in, "plain text");
  enc->add_option("-o,--out", e->out, "the encrypted file (replaced whole)")->required();
  enc->add_option("--confcrypt", e->confcrypt, "the configuration cipher module");
  enc->footer(example("  qlcrypt config encrypt -i sysparam.ini -o /opt/client/SysProp/sysparam.ini"));
  enc->callback([e] {
    Confcrypt m(e->confcrypt);
    checkOutput(e->out);
    checkKeyFile();
    std::string data = readInput(e->in);
    if (data.size() > 0x7FFFFFFFu) throw Failure("input too large (2 GiB or more)");
    Progress progress("encrypting", data.size());
    if (!CONF(m, ConfEncryptFile)(toAnsi(e->out).c_str(), u8(data), static_cast<uint32_t>(data.size())))
      throw Failure("cannot encrypt into " + e->out + " (the folder cannot be written?)");
  });

  auto d = std::make_shared<O>();
  d->out = "-";
  auto *dec = config->add_subcommand("decrypt", "decrypt a configuration file");
  dec->add_option("-i,--in,file", d->in, "the encrypted file")->required();
  dec->add_option("-o,--out", d->out, "file for the plain text")->capture_default_str();
  dec->add_option("--confcrypt", d->confcrypt, "the configuration cipher module");
  dec->footer(example("  qlcrypt config decrypt /opt/client/SysProp/sysparam.ini"));
  dec->callback([d] {
    Confcrypt m(d->confcrypt);
    checkOutput(d->out);
    checkConfigurationFile(d->in);
    checkKeyFile();
    unsigned char *data = nullptr;
    uint32_t length = 0;
    // Past the checks above a refusal is the authentication: another key,
    // or bytes altered since (the cipher cannot tell these two apart).
    if (!CONF(m, ConfDecryptFile)(toAnsi(d->in).c_str(), &data, &length))
      throw Failure(d->in + " does not decrypt with the key of " + platform::setting("CONFIG_KEY_FILE") +
                    ": it was made under another key, or altered");
    std::string plain(reinterpret_cast<char *>(data), length);
    CONF(m, ConfFreeBuffer)(data);
    writeOutput(d->out, plain);
    platform::wipe(plain);
  });

  auto k = std::make_shared<O>();
  auto *key = config->add_subcommand("new-key", "make a new key file for the configuration cipher");
  key->add_option("--key-file", k->out, "where (default: the CONFIG_KEY_FILE setting)");
  key->add_option("--confcrypt", k->confcrypt, "the configuration cipher module");
  key->footer(example("  qlcrypt config new-key"));
  key->callback([k] {
    Confcrypt m(k->confcrypt);
    std::string path = k->out.empty() ? platform::setting("CONFIG_KEY_FILE") : k->out;
    if (platform::fileExists(path)) throw Failure("no key file made at " + path + ": one is there already");
    // A fresh account has no folder for it yet: made for its owner alone.
    std::string folder = std::filesystem::path(path).parent_path().string();
    int error = 0;
    if (!folder.empty() && !platform::makePrivateDirectories(folder, &error))
      throw Failure("no key file made at " + path + ": cannot create the folder " + folder + ": " + std::strerror(error));
    if (!CONF(m, ConfCreateKeyFile)(toAnsi(path).c_str())) {
      // The module gives no reason: the folder's, from a file made there.
      platform::OutputFile probe;
      if (!probe.open(path, true, &error))
        throw Failure("no key file made at " + path + ": " + std::strerror(error));
      throw Failure("no key file made at " + path + " (it cannot be written)");
    }
    std::cout << path << "\n";
  });
}

struct Table {
  std::function<std::string(const TSysProperty &, const std::string &)> byName, byCode;
};

const std::map<std::string, Table> &tables() {
  using S = TSysProperty;
  static const std::map<std::string, Table> t{
      {"currency", {&S::GetCcyNbr, &S::GetC_CcyNbr}},   {"bank", {&S::GetBbkNbr, &S::GetC_BbkNbr}},
      {"approval", {&S::GetApvCod, &S::GetC_ApvCod}},   {"corporation", {&S::GetCorPst, &S::GetC_CorPst}},
      {"certificate", {&S::GetCtfTyp, &S::GetC_CtfTyp}}, {"country", {&S::GetCtnCod, &S::GetC_CtnCod}},
      {"agency", {&S::GetAgcTyp, &S::GetC_AgcTyp}},     {"agent", {&S::GetAgpTyp, &S::GetC_AgpTyp}},
      {"salary", {&S::GetSalTyp, &S::GetC_SalTyp}},     {"business", {&S::GetBusCod, &S::GetC_BusCod}},
      {"channel", {&S::GetStlChn, &S::GetC_StlChn}},    {"city", {&S::GetCtyCod, &S::GetC_CtyCod}},
      {"user-type", {nullptr, &S::GetC_UsrTyp}},         {"user-state", {nullptr, &S::GetC_UsrSts}},
      {"currency-unit", {nullptr, &S::GetCcyUnt}},       {"notice", {nullptr, &S::GetEmergency}},
  };
  return t;
}

std::unique_ptr<TSysProperty> openInstallation(const Confcrypt &m, const std::string &app, const std::string &language) {
  auto sys = std::make_unique<TSysProperty>(toAnsi(app), m.module());
  if (!language.empty() && !sys->GetCodeConverter().SetLanguage(language))
    throw Failure("language " + language + " cannot be set: " + display(sys->GetCodeConverter().GetLoadError()));
  if (!sys->LoadWithKey()) std::cerr << "qlcrypt: some code-table files did not decrypt\n";
  return sys;
}

void addLookup(CLI::App *config) {
  struct O {
    std::string app, language, table, value, confcrypt;
    bool code = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = config->add_subcommand("lookup", "a code or a name in the code tables of a client installation");
  std::vector<std::string> names;
  for (const auto &t : tables()) names.push_back(t.first);
  sub->add_option("--app", o->app, "application name of the installation (registry)")->required();
  sub->add_option("--language", o->language, "display language instead of the installation's")
      ->check(choices({"Simplified Chinese", "Traditional Chinese", "English", "German", "French", "Japanese"}));
  sub->add_option("table", o->table, "the code table")->required()->check(choices(names));
  sub->add_option("value", o->value, "a name (or with --code a code)")->required();
  sub->add_flag("--code", o->code, "the value is a code: print its name");
  sub->add_option("--confcrypt", o->confcrypt, "the configuration cipher module");
  sub->footer(example("  qlcrypt config lookup --app QLClient currency 人民币\n"
                      "  qlcrypt config lookup --app QLClient --language English --code currency 10"));
  sub->callback([o] {
    Confcrypt m(o->confcrypt);
    std::unique_ptr<TSysProperty> sys = openInstallation(m, o->app, o->language);
    const Table &t = tables().at(o->table);
    if (!o->code && !t.byName) throw UsageError(o->table + " is looked up by code only (--code)");
    std::string answer = o->code ? t.byCode(*sys, toAnsi(o->value)) : t.byName(*sys, toAnsi(o->value));
    if (answer.empty()) throw Failure("no " + o->table + " " + o->value);
    bool big5 = sys->GetCodeConverter().GetMode() == TCodeConverter::kModeBig5;
    std::cout << (big5 ? display(answer, 950) : display(answer)) << "\n";
  });
}

void addConvert(CLI::App *config) {
  struct O {
    std::string app, in = "-", out = "-", confcrypt;
  };
  auto o = std::make_shared<O>();
  auto *sub = config->add_subcommand("convert", "GBK text to Big5 with the conversion tables of an installation");
  sub->add_option("--app", o->app, "application name of the installation (registry)")->required();
  addInput(sub, o->in, "GBK text");
  sub->add_option("-o,--out", o->out, "file for the Big5 text")->capture_default_str();
  sub->add_option("--confcrypt", o->confcrypt, "the configuration cipher module");
  sub->footer(example("  qlcrypt config convert --app QLClient -i notice-gbk.txt -o notice-big5.txt"));
  sub->callback([o] {
    Confcrypt m(o->confcrypt);
    TCodeConverter converter(m.module(), toAnsi(o->app));
    if (!converter.SetLanguage("Traditional Chinese"))
      throw Failure("the conversion tables do not load: " + display(converter.GetLoadError()));
    std::string text = readInput(o->in);
    Progress progress("converting", text.size());
    writeOutput(o->out, converter.Translate(text));
  });
}

}  // namespace

void addInstallationCommands(CLI::App *config) {
  addCipherFiles(config);
  addLookup(config);
  addConvert(config);
}

}  // namespace cli
