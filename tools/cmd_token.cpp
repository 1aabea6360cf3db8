// qlcrypt token ...: the token through the library's flat functions, bound
// by ordinal as a client binds them; creating, enrolling, issuing for and
// removing software tokens through the token's provisioning API, as the
// bank's issuing system does.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/internal/process_state.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "qlcrypt/token/token_session.h"
#include "qlcrypt/token/skf/provision.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"
#include "tools/pin.h"

namespace cli {
namespace {

// Error buffers of the flat functions hold 256 bytes; room to spare.
struct ErrorText {
  // Zeroed, so a function that fails without writing a text leaves an empty string; failIf tests
  // the first byte to decide whether there is a reason to add.
  char text[512] = {0};
  std::string str() const { return display(text); }
};

// The token's text says it is locked (in any of its languages).
bool locked(const ErrorText &e) {
  // The search is made in the converted text, not in the raw buffer, because the words below must
  // match its encoding. The same holds for the other tests of this kind.
  std::string t = e.str();
  for (const char *word : {"locked", "\xe9\x94\x81\xe5\xae\x9a", "\xe9\x8e\x96\xe5\xae\x9a"})
    if (t.find(word) != std::string::npos) return true;
  return false;
}

// The token's text says there is no token (the same in both Chinese forms).
bool noTokenPresent(const ErrorText &e) {
  std::string t = e.str();
  return t.find("no token present") != std::string::npos ||
         t.find("\xe6\x9c\xaa\xe6\x89\xbe\xe5\x88\xb0\xe4\xbb\xa4\xe7\x89\x8c") != std::string::npos;
}

// Throws when the token library (TOKEN_LIBRARY) cannot be used, naming it,
// where it was looked for and the loader's reason: the library's own text
// of that failure says none of these.
void tokenLibraryUsable() {
  {
    // The session lives in a block of its own, so it is gone before the library is loaded a second
    // time below.
    TokenSession session;
    if (session.library()) return;
  }
  std::string name = platform::setting("TOKEN_LIBRARY"), reason;
  if (name.empty()) throw Failure("no token library: the TOKEN_LIBRARY setting is empty");
  // Only a bare name is searched for by the loader; a name with a separator is a path, which the
  // message already shows in full.
  std::string where = name.find_first_of("/\\") == std::string::npos ? " (looked for in the loader's search path)" : "";
  // Loaded only to learn why the session has no library. If this load works, the file is a
  // loadable module but was not accepted as a token library.
  platform::ModuleHandle m = platform::loadModule(name, &reason);
  if (!m) throw Failure("the token library " + display(name) + where + " cannot be loaded: " + display(reason));
  platform::freeModule(m);
  throw Failure("the token library " + display(name) + " is no token library: it lacks ZRBSign_ functions");
}

// The token's text says that memory ran out.
bool outOfMemory(const ErrorText &e) {
  std::string t = e.str();
  for (const char *word : {"out of memory", "\xe5\x86\x85\xe5\xad\x98\xe4\xb8\x8d\xe8\xb6\xb3",
                           "\xe8\xa8\x98\xe6\x86\xb6\xe9\xab\x94\xe4\xb8\x8d\xe8\xb6\xb3", "QLCR041"})
    if (t.find(word) != std::string::npos) return true;
  return false;
}

// What recovers a locked token, told after the token's own text.
const char kUnlockHint[] =
    "a locked token signs and opens nothing until its issuer unlocks it; a software token is made anew "
    "(token remove, token init, token enrol), and envelopes made for its old key no longer open";

// Common end of the flat calls: does nothing on success and otherwise throws. The library is
// examined first, because without a usable one the token's text would mislead. Then come the
// token's own text, the number that was asked for if no such token was found, and the unlock hint
// if it is locked.
void failIf(bool failed, const std::string &what, const ErrorText &e) {
  if (!failed) return;
  tokenLibraryUsable();
  std::string text = what + (e.text[0] ? ": " + e.str() : std::string());
  std::string number = platform::setting("TOKEN_NUMBER");
  if (noTokenPresent(e) && !number.empty()) text += " (no token numbered " + display(number) + ")";
  throw Failure(locked(e) ? text + "; " + kUnlockHint : text);
}

// The token library that the library loads (TOKEN_LIBRARY) is the software
// token, whose tokens the provisioning API makes and removes.
bool softwareTokens() {
  std::string library = platform::setting("TOKEN_LIBRARY");
  // Without a separator npos + 1 is 0 and the whole name is kept. Only the start of the lowered
  // file name counts, so /usr/lib/LibTessel.so.1 becomes libtessel.so.1 and matches, while a
  // folder called tessel does not.
  std::string name = library.substr(library.find_last_of("/\\") + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.rfind("libtessel", 0) == 0 || name.rfind("tessel", 0) == 0;
}

// The token library over SKF modules, whose keys come personalised by their
// maker: applications and the admin PIN need the device authentication key.
bool skfTokens() {
  std::string library = platform::setting("TOKEN_LIBRARY");
  std::string name = library.substr(library.find_last_of("/\\") + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.rfind("libskftoken", 0) == 0 || name.rfind("skftoken", 0) == 0;
}

// The SKF case is tested first because it has a reason and a way forward of its own; any other
// library gets the general refusal.
void softwareTokensOnly(const char *command) {
  if (skfTokens())
    throw Failure(std::string("token ") + command +
                  " cannot make an SKF key: its application and PINs are set by the maker's personalisation, "
                  "with the device authentication key; 'token enrol' fills its container");
  if (!softwareTokens())
    throw Failure(std::string("token ") + command + " works on software tokens only; TOKEN_LIBRARY is " +
                  platform::setting("TOKEN_LIBRARY"));
}

// The language of the token's texts: the TOKEN_LANGUAGE setting, else the
// locale's (LC_ALL, LC_MESSAGES, LANG, the first that is set): zh_CN and
// zh_SG Simplified Chinese, zh_TW and zh_HK Traditional, any other English.
std::string tokenLanguage() {
  // An unknown value in the setting is an error, not a reason to fall back on the locale, so a
  // typing mistake does not go unnoticed.
  std::string code = platform::setting("TOKEN_LANGUAGE");
  if (!code.empty()) {
    if (code != "chn" && code != "eng" && code != "fan")
      throw UsageError("the TOKEN_LANGUAGE setting is " + code + "; it is chn, eng or fan");
    return code;
  }
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An unset variable and an empty one are treated alike. The first that has a value decides
    // alone: LC_ALL=C with LANG=zh_CN.UTF-8 gives eng.
    std::string locale = platform::environmentVariable(name).value_or("");
    if (locale.empty()) continue;
    for (const char *chn : {"zh_CN", "zh_SG"})
      if (locale.rfind(chn, 0) == 0) return "chn";
    // The comparison is by prefix, so zh_TW.UTF-8 matches. zh_MO counts as Traditional as well.
    for (const char *fan : {"zh_TW", "zh_HK", "zh_MO"})
      if (locale.rfind(fan, 0) == 0) return "fan";
    return "eng";
  }
  return "eng";
}

// Sets that language before every token command; the flat call lasts one
// process only. It selects the token: where none can be selected (locked,
// absent) the token library is given the code directly, so that the text of
// that failure comes in it too.
void setLanguage(const std::string &code) {
  // Only a return of 1 means that the flat call set the language.
  if (FLAT(TokenSetLanguage)(code.c_str()) == 1) return;
  TokenSession session;
  // The fallback sets the code in two places, in the token library through the session and in this
  // library's own process state. Its results are not examined: the command goes on, and its own
  // failure is the one reported.
  session.SetLang(code);
  token::setLanguage(code);
}

// Has the plain signature that the parse callback of the token command needs.
void applyLanguage() { setLanguage(tokenLanguage()); }

// Makes the selections of this process take the token of that number (the
// TOKEN_NUMBER setting).
void chooseToken(const std::string &number) {
  // The choice travels through the environment, where the TOKEN_NUMBER setting is read, so it has
  // to be made before the command's first selection.
  if (number.empty()) throw UsageError("--number is empty");
  if (!platform::setEnvironmentVariable("QLCRYPT_TOKEN_NUMBER", number))
    throw Failure("cannot choose the token " + number);
}

// The number of the token that a selection picks (ordinal 51).
std::string selectedNumber() {
  // The number is taken by the length returned, not up to a terminator. Enrol relies on this
  // function throwing when no token can be selected, so it does not test for an empty number
  // itself.
  unsigned char buf[256] = {0};
  int len = 0;
  ErrorText e;
  failIf(FLAT(TokenNumber)(nullptr, buf, &len, e.text) != 1, "no token number", e);
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// Why the token gave no certificate: it is locked, there is no token, or it
// holds none of that kind.
[[noreturn]] void noCertificate(const std::string &kind) {
  ErrorText e;
  // The first argument 0 asks for the state without trying the factory PIN; only state --check
  // passes 1. Explaining a failure thus costs no PIN attempt.
  int state = FLAT(TokenState)(0, e.text);
  if (state < 0 && locked(e)) throw Failure("the token is locked (too many wrong PINs): " + std::string(kUnlockHint));
  // Reached when the token is not locked. A negative state still means that none could be
  // selected; from 0 up there is a token, and what is missing is the certificate.
  failIf(state < 0, "no token", e);
  throw Failure("the token holds no " + kind + " certificate");
}

// A call without an error buffer failed: the token's state tells why when
// the token cannot be selected (locked, absent, no token library).
[[noreturn]] void tokenFailed(const std::string &what) {
  ErrorText e;
  // The caller's words are used both ways: followed by the token's reason if it cannot be
  // selected, alone if the token answers and only the call itself failed.
  failIf(FLAT(TokenState)(0, e.text) < 0, what, e);
  throw Failure(what);
}

// The token's signing certificate (ordinal 18), DER.
std::string signingCertificate() {
  unsigned char buf[8192] = {0};
  // Starts at -1 because the call's return is not used: a function that writes no length leaves it
  // negative, which is read as failure, as is a length of 0.
  int len = -1;
  FLAT(TokenSignCert)(buf, &len);
  if (len <= 0) noCertificate("signing");
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// The token's encryption certificate, DER, read through a token session:
// no flat function gives it.
std::string encryptionCertificate() {
  TokenSession session;
  std::string der;
  // The first argument of Select is the PIN, as in token open; it is empty here because the
  // certificate is read without one. The 1 asks for the encryption certificate. Evaluation stops
  // at the first failure, so the certificate is not requested from a token that was not selected.
  if (session.Select("", "", "") != 0 || session.GetCurrentCert(1, der) != 0 || der.empty())
    noCertificate("encryption");
  return der;
}

// A certificate file, read by the library in this process: no token needed.
BCertificate certificateFile(const std::string &path) {
  BCertificate c;
  // Both tests are needed: the first sees bytes that do not load, the second an object that loaded
  // but does not count as a certificate.
  if (c.Load(readDer(path, Pem::Certificate)) < 0 || !c.IsValidate()) throw Failure("no certificate in " + path);
  return c;
}


// The length of data for a token call that carries it as Base64 in a wide
// string: refused up front beyond what one wide string holds.
int tokenLength(const Input &in) {
  // The length is brought into an int first, since the flat functions take one. Inputs above the
  // token's limit end here with a message that names it, before the PIN is used.
  const int n = len32(in);
  if (n > QLCRYPT_TOKEN_MAX_BYTES)
    throw Failure("input too large for the token (more than " + std::to_string(QLCRYPT_TOKEN_MAX_BYTES) + " bytes)");
  return n;
}

// Asks before a step that cannot be undone; refuses without --force when
// there is no terminal to ask at.
void confirmOrForce(bool force, const std::string &question, const std::string &refusal) {
  // With --force the question is not put at all. A "no" and a missing terminal both end in the
  // refusal.
  if (force || confirm(question)) return;
  throw Failure(refusal + " (give --force to go ahead)");
}

// The public key of a certificate read through the token (MyPublicKey).
std::string publicKeyOf(const std::string &cert) {
  unsigned char buf[4096] = {0};
  int len = -1;
  // MyPublicKey takes the length by address, so it needs a variable of its own. The function is
  // bound by name here, not by ordinal through FLAT.
  int certLen = len32(cert);
  reinterpret_cast<MyPublicKey_fn>(flatByName("MyPublicKey"))(buf, &len, u8(cert), &certLen);
  if (len <= 0) throw Failure("no public key in the certificate");
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// A CA private key file (PEM or DER), its bytes wiped when they go; one
// that holds no key is told as such, before it is paired with the CA's
// certificate.
platform::Secret caKey(const std::string &path) {
  platform::Secret der(readDer(path, Pem::PrivateKey));
  // The file is tried as an RSA key and then as an SM2 key, and accepted if either form yields
  // something. The converted keys are temporaries held in a Secret, so these copies do not outlive
  // the test; the caller gets the DER as it was read.
  if (platform::Secret(pkcs1Key(der.str(), true)).empty() && platform::Secret(sm2Key(der.str(), true)).empty())
    throw Failure("the CA key " + path + " cannot be read: " + kPrivateKeyForms);
  return der;
}

// The holder's name as given on the command line. The options refer to the fields directly, so the
// object must stay where it is until parsing is over; enrol keeps it in its shared options.
struct Subject {
  // The initialiser is positional, in the order C, ST, L, O, OU, CN, EMail. The value "CN" is
  // therefore the default country, not a common name; the common name is empty until --cn, which
  // is required, fills it.
  tessel::Subject s{"CN", "", "", "", "", "", ""};
  void addTo(CLI::App *sub) {
    sub->add_option("--cn", s.CN, "common name of the holder")->required();
    sub->add_option("--o", s.O, "organisation");
    sub->add_option("--ou", s.OU, "organisational unit");
    sub->add_option("--c", s.C, "country")->capture_default_str();
    sub->add_option("--st", s.ST, "state or province");
    sub->add_option("--l", s.L, "locality");
    sub->add_option("--email", s.EMail, "e-mail address");
  }
  tessel::Subject ansi() const {
    // The same positional order applies here: swapping two values compiles and puts them into the
    // wrong parts of the certificate's subject.
    return {toAnsi(s.C), toAnsi(s.ST), toAnsi(s.L), toAnsi(s.O), toAnsi(s.OU), toAnsi(s.CN), toAnsi(s.EMail)};
  }
};

void addInit(CLI::App *token) {
  struct O {
    std::string number, type;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("init", "create a software token in factory state (PIN: FACTORY_PIN)");
  sub->add_option("--number", o->number, "token number, digits (default: 16 random digits)");
  sub->add_option("--type", o->type, "token type, digits (default 1)");
  sub->footer(example("  qlcrypt token init --number 1000200030004000"));
  sub->callback([o] {
    // Checked inside the callback rather than when the command is added, so that help still works
    // with any token library.
    softwareTokensOnly("init");
    std::string created, error;
    // Empty options are passed on as they are, leaving the defaults to the provisioning API;
    // created returns the number actually used.
    if (!tessel::provisionCreate(o->number, o->type, &created, &error)) throw Failure(error);
    std::cout << created << "\n";
  });
}

// --alg rsa|sm2: the algorithm of the key pairs the software token makes
// (the TOKEN_KEY_ALG setting for this command; without it, the setting).
void addKeyAlgorithm(CLI::App *sub, std::string &alg) {
  // The option writes into the caller's string, which must live until the callback. CLI11 refuses
  // anything but the two names, so the value needs no second check later.
  sub->add_option("--alg", alg, "algorithm of the new key pairs: rsa or sm2 (default: the TOKEN_KEY_ALG setting, else rsa)")
      ->check(CLI::IsMember({"rsa", "sm2"}));
}

// Must run before the keys are made, since the algorithm reaches the token library through the
// environment. An empty value leaves the setting as it was.
void useKeyAlgorithm(const std::string &alg) {
  if (!alg.empty() && !platform::setEnvironmentVariable("QLCRYPT_TOKEN_KEY_ALG", alg))
    throw Failure("cannot set the key algorithm " + alg);
}

// Everything that can fail cheaply comes first: library, number, confirmation, CA files. The PIN
// is asked for only then, and the key pairs, which replace the old ones, are made last.
void addEnrol(CLI::App *token) {
  struct O {
    std::string caKey, caCert, number;
    long days = 365;
    bool force = false;
    Subject subject;
    std::string alg;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("enrol", "generate the token's keys and issue its certificates with a CA");
  addKeyAlgorithm(sub, o->alg);
  sub->add_option("--ca-key", o->caKey, "CA private key, PEM or DER (RSA: PKCS#1 or PKCS#8; SM2: PKCS#8 or SEC1)")->required();
  sub->add_option("--ca-cert", o->caCert, "CA certificate, PEM or DER")->required();
  sub->add_option("--number", o->number, "token number (default: the token that is selected)");
  sub->add_option("--days", o->days, "validity of the certificates in days")->capture_default_str();
  o->subject.addTo(sub);
  sub->add_flag("--force", o->force, "enrol a token that is enrolled already (its key pairs are replaced)");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN of the token: ");
  sub->footer(example("  qlcrypt token enrol --pin-file factory.pin --ca-key ca.key --ca-cert ca.pem --cn 'Zhang San'"));
  sub->callback([o, pin] {
    // SKF keys are let through here, unlike in init and remove: their container can be filled
    // although the token itself cannot be created.
    if (!skfTokens()) softwareTokensOnly("enrol");
    useKeyAlgorithm(o->alg);
    std::string number = o->number.empty() ? selectedNumber() : o->number, error;
    // Standard input can be read only once, so at most one of these sources may be taken from it.
    // This is checked before any of them is opened.
    oneStandardInput({pin->file(), o->caKey, o->caCert});
    // Only the software token can be asked whether it is enrolled, so an SKF key goes on without
    // the question.
    if (!skfTokens() && tessel::provisionEnrolled(number))
      confirmOrForce(o->force, "Token " + number + " is enrolled. Replace both its key pairs (envelopes made for it will no longer open)?",
                     "token " + number + " is enrolled already: enrolling it again replaces both key pairs, and "
                     "envelopes made for it no longer open");
    platform::Secret key = caKey(o->caKey);
    std::string cert = readDer(o->caCert, Pem::Certificate);
    auto p = pin->read();
    Progress progress("generating the token's keys");
    // The two provisioning functions take the same arguments and differ only in the store they
    // write. Both report through error, which is why one test serves for either branch.
    if (skfTokens() ? !token::skf::provisionEnrol(number, p->str(), key.str(), cert, o->subject.ansi(), o->days, &error)
                    : !tessel::provisionEnrol(number, p->str(), key.str(), cert, o->subject.ansi(), o->days, &error))
      throw Failure(error);
    std::cout << "token " << number << " enrolled\n";
  });
}

void addIssue(CLI::App *token) {
  struct O {
    std::string caKey, caCert, request, out = "-", encKeyOut, encCertOut;
    long days = 365;
    bool pem = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      "issue", "issue a signing certificate for a renewal request, and optionally a new encryption key pair");
  sub->add_option("--ca-key", o->caKey, "CA private key, PEM or DER")->required();
  sub->add_option("--ca-cert", o->caCert, "CA certificate, PEM or DER")->required();
  sub->add_option("--request", o->request, "PKCS#10 request, DER (from token request)")->required();
  sub->add_option("-o,--out", o->out, "file for the signing certificate (DER)")->capture_default_str();
  auto *k = sub->add_option("--enc-key-out", o->encKeyOut, "file for a new encryption private key (DER: PKCS#1 for RSA, SEC1 for SM2)");
  auto *c = sub->add_option("--enc-cert-out", o->encCertOut, "file for its encryption certificate (DER)");
  // Each option requires the other, so the callback needs to test only encKeyOut to know that both
  // files were named.
  k->needs(c);
  c->needs(k);
  sub->add_option("--days", o->days, "validity in days")->capture_default_str();
  sub->add_flag("--pem", o->pem, "write the certificates and the key as PEM instead of DER");
  sub->footer(example("  qlcrypt token issue --ca-key ca.key --ca-cert ca.pem --request req.der -o sign.der \\\n"
                      "      --enc-key-out enc.key --enc-cert-out enc.der"));
  sub->callback([o] {
    oneStandardInput({o->caKey, o->caCert, o->request});
    // All outputs are checked before anything is issued, so an unusable path does not come to
    // light after the certificates are made. Options not given are passed as empty strings.
    for (const std::string *out : {&o->out, &o->encKeyOut, &o->encCertOut}) checkOutput(*out);
    platform::Secret key = caKey(o->caKey);
    std::string cert = readDer(o->caCert, Pem::Certificate);
    std::string request = readDer(o->request, Pem::Request), signCert, error;
    // The signing certificate is made first but written last, so a failure of the encryption pair
    // leaves no signing certificate behind as if the issue had succeeded.
    if (!tessel::provisionIssue(key.str(), cert, request, o->days, false, &signCert, &error)) throw Failure(error);
    // Converts to PEM only with --pem and otherwise returns the DER unchanged, so one call fits
    // all three outputs.
    auto form = [&](const std::string &der, const char *label) { return o->pem ? pemOf(der, label) : der; };
    if (!o->encKeyOut.empty()) {
      platform::Secret encKey;
      std::string encCert;
      // The key is written straight into the Secret's string, so no unprotected copy has to be
      // cleared afterwards.
      if (!tessel::provisionIssueKeyPair(key.str(), cert, request, o->days, &encKey.str(), &encCert, &error))
        throw Failure(error);
      // The PEM or DER form is a second copy of the key and gets a Secret of its own. It is
      // written with writeSecretOutput, whereas the certificate beside it is public and uses the
      // ordinary call.
      platform::Secret keyText(form(encKey.str(), "PRIVATE KEY"));
      writeSecretOutput(o->encKeyOut, keyText.str());
      writeOutput(o->encCertOut, form(encCert, "CERTIFICATE"));
    }
    writeOutput(o->out, form(signCert, "CERTIFICATE"));
  });
}

// A command with --json: a failure is also given as {"error": text} on
// standard output, besides its message and exit status.
void asJson(bool json, const std::function<void()> &body) {
  // Without --json the body runs unwrapped. With it, each handler prints the object and throws
  // again, so the exit status and the message on standard error stay the same. Output already
  // printed by the body is not taken back, so a body should print its JSON as its last step.
  if (!json) return body();
  auto tell = [](const std::string &text) { std::cout << "{\"error\": " << jsonString(text) << "}\n"; };
  try {
    body();
  } catch (const Failure &e) {
    tell(e.what());
    throw;
  } catch (const UsageError &e) {
    tell(e.what());
    throw;
  } catch (const std::bad_alloc &) {
    // bad_alloc carries no useful text of its own, so the fixed message is given instead.
    tell(kNoMemory);
    throw;
  }
}

void listTokens(bool json) {
  // Zero and negative are treated alike at first: the call for the number below supplies the text
  // that tells an empty list from a failure.
  int found = FLAT(TokenFind)();
  if (found <= 0) {
    // None found, or none can be: a token library or module that cannot
    // be loaded is a failure, not an empty list.
    unsigned char buf[256] = {0};
    int len = 0;
    ErrorText e;
    bool none = FLAT(TokenNumber)(nullptr, buf, &len, e.text) != 1;
    // An error is raised only when the reason is something other than an absent token. With no
    // token present the code goes on and prints an empty list, which is a success.
    failIf(none && !noTokenPresent(e), "no token can be looked for", e);
  }
  // The SKF library: the keys with the containers of their application.
  if (skfTokens() && !json) {
    // Taken only for plain output: the lines of the SKF list are prepared text, while --json
    // promises an array of numbers and so goes through the general branch below.
    std::vector<std::string> lines;
    std::string error;
    if (!token::skf::provisionList(&lines, &error)) throw Failure(error);
    for (const std::string &l : lines) std::cout << l << "\n";
    std::cerr << found << (found == 1 ? " token\n" : " tokens\n");
    return;
  }
  // The software token: every token of the store. Another token library:
  // what it sees, which is the token a selection picks.
  std::vector<std::string> numbers;
  if (softwareTokens()) {
    // The store is read directly because the library's functions give only the token that a
    // selection picks.
    numbers = tessel::provisionList();
  } else if (found > 0) {
    unsigned char buf[256] = {0};
    int len = 0;
    ErrorText e;
    // A failure here is not reported: the list stays empty although the count printed below is not
    // 0.
    if (FLAT(TokenNumber)(nullptr, buf, &len, e.text) == 1)
      numbers.push_back(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len)));
  }
  std::string out;
  // Two numbers 11 and 22 become "11", "22" in JSON, the separator being put before every element
  // but the first, and one number to a line otherwise.
  for (size_t i = 0; i < numbers.size(); ++i)
    out += json ? (i ? ", " : "") + jsonString(display(numbers[i])) : numbers[i] + "\n";
  std::cout << (json ? "[" + out + "]\n" : out);
  // The count goes to standard error, so standard output holds only the list and can be parsed. It
  // is the library's count, not the length of the list above.
  std::cerr << found << (found == 1 ? " token\n" : " tokens\n");
}

void addList(CLI::App *token) {
  auto *sub = token->add_subcommand("list", "list the tokens present; the first is the one that is used");
  sub->footer(example("  qlcrypt token list"));
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "the token numbers as a JSON array");
  // The flag is read when the callback runs, not when it is made: the lambdas hold the shared
  // pointer, and the value is known only after parsing.
  sub->callback([json] { asJson(*json, [json] { listTokens(*json); }); });
}

void printState(bool check, bool json) {
  ErrorText e;
  int state = FLAT(TokenState)(check ? 1 : 0, e.text);
  // The index is the state number returned by the library, 0 to 3. The fifth text belongs to a
  // state made up here, since the library reports a locked token as an error.
  static const char *const texts[] = {"holds a certificate", "no certificate, PIN changed",
                                      "no certificate, factory PIN", "no certificate", "locked (too many wrong PINs)"};
  // Must come before failIf: it turns the lock into state 4, an ordinary answer, so the command
  // prints "4 locked (too many wrong PINs)" and succeeds.
  if (state < 0 && locked(e)) state = 4;
  // Also guards the array: a state above 4 would index past its end.
  failIf(state < 0 || state > 4, "no token state", e);
  if (json)
    std::cout << "{\"state\": " << state << ", \"text\": " << jsonString(texts[state]) << "}\n";
  else
    std::cout << state << " " << texts[state] << "\n";
}

void addState(CLI::App *token) {
  auto check = std::make_shared<bool>(false);
  auto *sub = token->add_subcommand("state", "whether the token holds a certificate or still has its factory PIN");
  // Off by default, because trying the factory PIN is an attempt at the token.
  sub->add_flag("--check", *check, "without a certificate, try the factory PIN");
  sub->footer(example("  qlcrypt token state --check"));
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "as a JSON object {state, text}");
  sub->callback([check, json] { asJson(*json, [check, json] { printState(*check, *json); }); });
}

void addNumberAndType(CLI::App *token) {
  auto *number = token->add_subcommand("number", "the token's number");
  number->footer(example("  qlcrypt token number"));
  // The text is built by selectedNumber, which throws before anything is printed when there is no
  // token.
  number->callback([] { std::cout << selectedNumber() << "\n"; });

  auto *type = token->add_subcommand("type", "the token's type number");
  type->footer(example("  qlcrypt token type"));
  type->callback([] {
    int t = FLAT(TokenType)();
    // The call has no error buffer, so the reason is found afterwards from the token's state. Type
    // 0 is a valid answer.
    if (t < 0) tokenFailed("no token type");
    std::cout << t << "\n";
  });
}

// md5sign signs text of the code page as the bytes it converts back to:
// data that would come back as other bytes (a byte the code page does not
// have, a character cut at the end) is refused rather than signed as
// something else.
void md5SignableText(const Input &data) {
  // A view, so the input is not copied; it must not outlive data.
  std::string_view bytes(reinterpret_cast<const char *>(data.data()), data.size());
  std::u16string wide;
  std::string back;
  // Does the same round trip as the signing call, code page to wide and back. A conversion that
  // cannot run at all points to the setting, not to the data.
  if (!platform::ansiToWide(bytes, wide) || !platform::wideToAnsi(wide, back))
    throw Failure("the CODEPAGE setting is unusable");
  // Compares length and content, so a character cut at the end is found as well as one that was
  // replaced.
  if (back != bytes)
    throw Failure("md5sign signs text of the code page (" + std::to_string(platform::ansiCodePage()) +
                  "), and the data is not such text: it would be signed as other bytes; sign bytes with token sign");
}

// sign (ordinal 25) and md5sign (ordinal 53): same arguments.
void addSign(CLI::App *token, const char *name, bool md5) {
  // Serves both commands, so the differences between them hang on md5: the length limit, the check
  // of the text, the flat function and the form of the result.
  struct O {
    std::string in = "-";
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      name, md5 ? "sign data with the token's RSA key (MD5); an SM2 key does not sign with MD5"
          : "sign data with the token's key (RSA: SHA-1; SM2: SM3 with the default user identity)");
  addInput(sub, o->in, "data to sign");
  o->out.addTo(sub, "the signature");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example(std::string("  qlcrypt token ") + name + " --pin-file pin.txt -i order.xml -o order.sig"));
  sub->callback([o, pin, md5] {
    checkOutput(o->out.path);
    oneStandardInput({pin->file(), o->in});
    Input data(o->in);
    // The limit of tokenLength is applied to sign only; md5sign just needs a length that fits an
    // int.
    const int n = md5 ? len32(data) : tokenLength(data);
    // Comes before the PIN is read, so unsuitable data is refused without asking for it or
    // reaching the token.
    if (md5) md5SignableText(data);
    auto p = pin->read();
    Progress progress("signing", data.size());
    LibraryBuffer sig;
    ErrorText e;
    // The PIN is passed straight from the object that read() returned, which p keeps alive during
    // the call.
    int ok = md5 ? FLAT(TokenMd5Sign)(p->str().c_str(), data.data(), n, sig.out(), sig.length(), e.text)
                 : FLAT(TokenSign)(p->str().c_str(), data.data(), n, sig.out(), sig.length(), e.text);
    failIf(ok != 1, "signing failed", e);
    // Ends the SHA-1 or SM3 case, whose buffer already holds the raw signature bytes.
    if (!md5) return o->out.write(sig.view());
    // The MD5 signature comes as its Base64 text: written as bytes, as the
    // SHA-1 one is.
    std::string bytes = Base64::Decode(std::string(sig.view()));
    // Empty bytes cover both an empty text and one that does not decode; without the test an empty
    // signature file would be written after a reported success.
    if (bytes.empty()) throw Failure("signing failed: the token library gave no signature");
    o->out.write(bytes);
  });
}

void addVerify(CLI::App *token) {
  struct O {
    std::string in = "-", sig, cert;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      "verify",
      "verify a signature (RSA: SHA-1; SM2: SM3) with the public key of a certificate (default: the token's own)");
  addInput(sub, o->in, "signed data");
  sub->add_option("-s,--sig", o->sig, "signature file (raw bytes)")->required();
  sub->add_option("--cert", o->cert, "certificate of the signer, PEM or DER (no token is needed then)");
  sub->footer(example("  qlcrypt token verify -i order.xml -s order.sig"));
  sub->callback([o] {
    // The certificate takes part although it is optional; when it was not given it is simply an
    // empty name.
    oneStandardInput({o->in, o->sig, o->cert});
    std::string data = readInput(o->in), sig = readInput(o->sig);
    std::string key;
    if (o->cert.empty()) {
      // The default path needs a token twice, for the certificate and for its public key, whereas
      // --cert reads the file in this process.
      key = publicKeyOf(signingCertificate());
    } else {
      key = certificateFile(o->cert).GetField("publicKey", "");
      if (key.empty()) throw Failure("no public key in the certificate " + o->cert);
    }
    char message[256] = {0};
    // Only 1 means valid. Anything else, a wrong signature as well as an unusable key, becomes a
    // failure with the library's message, so scripts can rely on the exit status.
    if (FLAT(SoftVerify)(u8(key), len32(key), u8(data), len32(data), u8(sig), len32(sig), message) != 1)
      throw Failure(display(message));
    std::cout << "signature valid\n";
  });
}

void addCert(CLI::App *token) {
  auto out = std::make_shared<Output>();
  auto enc = std::make_shared<bool>(false);
  auto *sub = token->add_subcommand("cert", "the token's signing certificate, or its encryption certificate (DER)");
  // The label is the one used for the PEM form of the output.
  out->addTo(sub, "the certificate", "CERTIFICATE");
  sub->add_flag("--enc", *enc,
                "the encryption certificate, for which others make envelopes to the token "
                "(token envelope --cert, openssl cms -encrypt)");
  sub->footer(example("  qlcrypt token cert -o mine.der\n  qlcrypt token cert --pem -o mine.pem\n"
                      "  qlcrypt token cert --enc --pem -o mine-enc.pem"));
  // The certificate is fetched completely before write is entered, so a missing one leaves the
  // output untouched.
  sub->callback([out, enc] { out->write(*enc ? encryptionCertificate() : signingCertificate()); });
}

void addField(CLI::App *token) {
  struct O {
    std::string cert, field, subField;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("field", "a field of a certificate, read through the token");
  sub->add_option("field", o->field, "field name (version, serial, beginDate, subject, ...)")->required();
  sub->add_option("sub-field", o->subField, "sub-field name (CN, year, ...)");
  sub->add_option("--cert", o->cert,
                  "certificate, PEM or DER, read without a token (default: the token's signing certificate)");
  o->out.addTo(sub, "the value");
  sub->footer(example("  qlcrypt token field subject CN"));
  sub->callback([o] {
    checkOutput(o->out.path);
    std::string value;
    if (!o->cert.empty()) {
      // The file branch works without a token, and an empty value means that the field is missing.
      BCertificate c = certificateFile(o->cert);
      value = c.GetField(o->field, o->subField);
      if (value.empty()) throw Failure("the certificate has no field " + o->field +
                                       (o->subField.empty() ? "" : " " + o->subField));
    } else {
      std::string cert = signingCertificate();
      // The function writes into a buffer of the caller and is not told its size, so the string is
      // made 8192 bytes long beforehand and cut to the reported length afterwards.
      std::string buf(8192, '\0');
      int len = -1;
      FLAT(TokenCertField)(u8(cert), len32(cert), o->field.c_str(), o->subField.c_str(),
                           reinterpret_cast<unsigned char *>(&buf[0]), &len);
      // A length of 0 is accepted and gives an empty value; only a negative one, including the
      // untouched -1, is a failure.
      if (len < 0) tokenFailed("the token gives no field " + o->field);
      value = buf.substr(0, static_cast<size_t>(len));
    }
    // The second argument says whether the value is text: the fields that binaryField names are
    // written as bytes instead.
    o->out.writeField(value, !binaryField(o->field, o->subField));
  });
}

void addEnvelope(CLI::App *token) {
  struct O {
    std::string in = "-", cert;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("envelope",
                                    "make an envelope for a certificate (RSA: PKCS#7; SM2: GM/T 0010); default: the "
                                    "token's own encryption certificate");
  addInput(sub, o->in, "data to put in the envelope");
  sub->add_option("--cert", o->cert, "recipient certificate, PEM or DER");
  o->out.addTo(sub, "the envelope");
  sub->footer(example("  qlcrypt token envelope --cert bank.pem -i payment.xml -o payment.p7"));
  sub->callback([o] {
    checkOutput(o->out.path);
    // Read before the data, so a bad recipient certificate is reported without consuming the
    // input.
    std::string cert = o->cert.empty() ? std::string() : readDer(o->cert, Pem::Certificate);
    Input data(o->in);
    const int n = tokenLength(data);
    Progress progress("enveloping", data.size());
    LibraryBuffer env;
    // A null certificate makes the call use the token's own encryption certificate. The pointer
    // has to be null, not merely the length 0, which is why the option is tested again here. The
    // result is judged by the length, as the return is not used.
    FLAT(TokenEnvelopeEncrypt)(data.data(), n, o->cert.empty() ? nullptr : u8(cert), len32(cert), env.out(),
                               env.length());
    if (*env.length() < 0) {
      // Called for its exception only. If it returns, the certificate exists and the cause lies
      // elsewhere, so tokenFailed takes over.
      if (o->cert.empty()) encryptionCertificate();  // says why there is none
      tokenFailed("no envelope made");
    }
    o->out.write(env.view());
  });
}

void addOpen(CLI::App *token) {
  struct O {
    std::string in = "-";
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      "open", "open an envelope (RSA: PKCS#7; SM2: GM/T 0010) with the token's encryption key");
  addInput(sub, o->in, "the envelope");
  o->out.addTo(sub, "the content");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example("  qlcrypt token open --pin-file pin.txt -i payment.p7 -o payment.xml"));
  sub->callback([o, pin] {
    checkOutput(o->out.path);
    oneStandardInput({pin->file(), o->in});
    // The PIN is read before the envelope; the check above has made sure that they do not both
    // come from standard input.
    auto p = pin->read();
    Input env(o->in);
    // Through a token session rather than the flat call, which tells no
    // reason: a wrong PIN says the tries left, lack of memory says so.
    const size_t n = static_cast<size_t>(tokenLength(env));
    Progress progress("opening", env.size());
    // Receives the content from the session in two steps: place makes room and hands out the
    // memory, done cuts the string to the bytes really written. The session thus decrypts directly
    // into bytes, and the pointer from place must not be used after a further resize.
    struct Content : TokenSession::Result {
      std::string bytes;
      unsigned char *place(size_t room) override {
        bytes.resize(room);
        return reinterpret_cast<unsigned char *>(bytes.data());
      }
      void done(size_t length) override { bytes.resize(length); }
    } content;
    // One handler covers both the library's own allocation failures and those that the token
    // reports as a text, since the latter are turned into bad_alloc below.
    try {
      TokenSession session;
      ErrorText e;
      std::string why;
      // The PIN is checked at this point, so a wrong one is told apart from an envelope that does
      // not open.
      if (session.Select(p->str(), "", "") != 0) {
        session.GetLastErrorText(why);
        // Copied into an ErrorText so that failIf and the text tests can be used as after a flat
        // call. snprintf cuts a text longer than 511 bytes and still terminates it.
        std::snprintf(e.text, sizeof e.text, "%s", why.c_str());
        // With true as its condition failIf throws in every case, so the code below runs only with
        // a selected token.
        failIf(true, "the envelope is not opened", e);
      }
      const std::string_view envelope(reinterpret_cast<const char *>(env.data()), n);
      if (session.P7Decrypt(envelope, content) != 0) {
        session.GetLastErrorText(why);
        std::snprintf(e.text, sizeof e.text, "%s", why.c_str());
        // Tested before the general message, which would otherwise blame the envelope for a lack
        // of memory.
        if (outOfMemory(e)) throw std::bad_alloc();
        throw Failure("the envelope cannot be opened (made for another recipient, or damaged)" +
                      (e.text[0] ? ": " + e.str() : std::string()));
      }
    } catch (const std::bad_alloc &) {
      throw Failure("the envelope is not opened: " + std::string(kNoMemory));
    }
    // Written only after the whole envelope was opened, so a failure leaves no partial content in
    // the output.
    o->out.write(content.bytes);
  });
}

void addRequest(CLI::App *token) {
  auto out = std::make_shared<Output>();
  auto alg = std::make_shared<std::string>();
  auto *sub = token->add_subcommand("request", "make a renewal request (PKCS#10 DER) for the token's certificate");
  out->addTo(sub, "the request", "CERTIFICATE REQUEST");
  addKeyAlgorithm(sub, *alg);
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example("  qlcrypt token request --pin-file pin.txt -o req.der\n"
                      "  qlcrypt token request --alg sm2 --pin-file pin.txt -o req.der   # renew to SM2 keys"));
  sub->callback([out, pin, alg] {
    checkOutput(out->path);
    // Has to precede the request, because the token makes the new key pair during that call and
    // takes its algorithm from the setting.
    useKeyAlgorithm(*alg);
    auto p = pin->read();
    LibraryBuffer req;
    ErrorText e;
    // A success is exactly 1. After a failure the exception leaves before write, so no empty
    // request file appears.
    failIf(FLAT(TokenRenewRequest)(p->str().c_str(), req.out(), req.length(), e.text) != 1, "no request", e);
    out->write(req.bytes());
  });
}

// Completes a renewal: request makes the new key pair on the token, issue answers it, and this
// command brings the two certificates and the encryption key back.
void addInstall(CLI::App *token) {
  struct O {
    std::string signCert, encCert, encKey;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("install", "install issued certificates and the encryption key on the token");
  sub->add_option("--sign-cert", o->signCert, "new signing certificate, PEM or DER")->required();
  sub->add_option("--enc-cert", o->encCert, "new encryption certificate, PEM or DER")->required();
  sub->add_option("--enc-key", o->encKey, "encryption private key, PEM or DER")->required();
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example("  qlcrypt token install --pin-file pin.txt --sign-cert sign.der --enc-cert enc.der "
                      "--enc-key enc.key"));
  sub->callback([o, pin] {
    // Four sources, of which at most one may be standard input.
    oneStandardInput({pin->file(), o->signCert, o->encCert, o->encKey});
    auto p = pin->read();
    // Both certificates and the key are read before the token is called, so an unreadable file
    // changes nothing on it. All three are passed in a single call.
    std::string s = readDer(o->signCert, Pem::Certificate), c = readDer(o->encCert, Pem::Certificate);
    // Held in a Secret because it is a private key in the clear until the token has taken it.
    platform::Secret k(readDer(o->encKey, Pem::PrivateKey));
    ErrorText e;
    int ok = FLAT(TokenInstallCerts)(p->str().c_str(), u8(s), len32(s), u8(c), len32(c), u8(k.str()),
                                     len32(k.str()), e.text);
    failIf(ok != 1, "installing failed", e);
    std::cout << "certificates installed; the encryption key they replace stays on the token, "
                 "for opening the envelopes made for its certificate\n";
  });
}

void addPinChanges(CLI::App *token) {
  auto *change = token->add_subcommand("change-pin", "change the token's PIN");
  // The prefix of the option names keeps the two PINs apart: the empty one gives --pin-file, "new"
  // gives --new-pin-file.
  auto oldPin = std::make_shared<PinOption>(change, "", "Current PIN: ");
  auto newPin = std::make_shared<PinOption>(change, "new", "New PIN: ");
  change->footer(example("  qlcrypt token change-pin --pin-file old.txt --new-pin-file new.txt"));
  change->callback([oldPin, newPin] {
    // The current PIN is read first, so at a terminal the questions come in the order a user
    // expects.
    auto o = oldPin->read();
    auto n = newPin->read(true);
    ErrorText e;
    failIf(FLAT(TokenChangePin)(o->str().c_str(), n->str().c_str(), e.text) != 1, "PIN not changed", e);
    std::cout << "PIN changed\n";
  });

  auto *first = token->add_subcommand("set-pin", "set the first PIN of a token in factory state");
  auto firstPin = std::make_shared<PinOption>(first, "new", "New PIN: ");
  first->footer(example("  qlcrypt token set-pin --new-pin-file new.txt"));
  first->callback([firstPin] {
    // No current PIN is asked for, since the flat function takes only the new one; it is meant for
    // a token in factory state.
    auto n = firstPin->read(true);
    ErrorText e;
    failIf(FLAT(TokenSetFirstPin)(n->str().c_str(), e.text) != 1, "PIN not set", e);
    std::cout << "PIN set\n";
  });
}

void addLanguage(CLI::App *token) {
  auto code = std::make_shared<std::string>();
  auto *sub = token->add_subcommand(
      "language", "set the token's language (chn, eng, fan) for this command and print it; every token command "
                  "takes it from the TOKEN_LANGUAGE setting (QLCRYPT_TOKEN_LANGUAGE), else from the locale "
                  "(LC_ALL, LC_MESSAGES, LANG: zh_CN chn, zh_TW and zh_HK fan, any other eng)");
  // Optional, with the value kept empty when it is left out; the callback then prints the language
  // without changing it.
  sub->add_option("code", *code, "language code; without it the current one is printed")
      ->check(CLI::IsMember({"chn", "eng", "fan"}));
  sub->footer(example("  qlcrypt token language eng"));
  sub->callback([code] {
    // The language from the setting or the locale is already in force here, so a code given on the
    // command line overrides it, for this process only.
    if (!code->empty()) setLanguage(*code);
    // Zeroed, so that an empty line is printed if the function writes nothing.
    char current[16] = {0};
    // Asks the library instead of echoing the argument, so the output shows what is really in
    // force.
    FLAT(TokenGetLanguage)(current);
    std::cout << current << "\n";
  });
}

void addRemove(CLI::App *token) {
  struct O {
    std::string number;
    bool force = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("remove", "remove a software token with its keys");
  sub->add_option("--number", o->number, "number of the token to remove")->required();
  sub->add_flag("--force", o->force, "remove without asking");
  sub->footer(example("  qlcrypt token remove --number 1000200030004000 --force"));
  sub->callback([o] {
    // Comes before the list is read, as that list covers the store of the software token only.
    softwareTokensOnly("remove");
    std::vector<std::string> present = tessel::provisionList();
    // A number that does not exist fails before the question, so nobody is asked to confirm the
    // removal of nothing. The number must match completely.
    if (std::find(present.begin(), present.end(), o->number) == present.end())
      throw Failure("no token " + o->number);
    confirmOrForce(o->force, "Remove token " + o->number + " with its keys? This cannot be undone.",
                   "token " + o->number + " not removed: removing it destroys its keys");
    std::string error;
    // There is no way back after this call: the keys go with the token, and envelopes made for
    // them cannot be opened any more.
    if (!tessel::provisionRemove(o->number, &error)) throw Failure(error);
    std::cout << "token " << o->number << " removed\n";
  });
}

}  // namespace

void addTokenCommands(CLI::App &app) {
  auto *token = app.add_subcommand("token", "the signing token (TOKEN_DIR holds the software tokens)");
  // Exactly one subcommand is needed; token alone is a usage error.
  token->require_subcommand(1);
  // Runs once the token part of the command line is parsed and before the callback of the chosen
  // subcommand, so texts that the token returns during the command are already in the right
  // language. An invalid TOKEN_LANGUAGE therefore stops every token command.
  token->parse_complete_callback(applyLanguage);
  token->footer(example("  qlcrypt token init\n  qlcrypt token state --check"));
  addInit(token);
  addEnrol(token);
  addIssue(token);
  addList(token);
  addState(token);
  addNumberAndType(token);
  // Two registrations of one function; the flag must agree with the name.
  addSign(token, "sign", false);
  addSign(token, "md5sign", true);
  addVerify(token);
  addCert(token);
  addField(token);
  addEnvelope(token);
  addOpen(token);
  addRequest(token);
  addInstall(token);
  addPinChanges(token);
  addLanguage(token);
  // The subcommands have to be added before the loop below, which gives --number to those that
  // exist by then. A new command that declares its own --number, or that uses no selected token,
  // must be entered in the set of exceptions there.
  addRemove(token);
  // The commands that work through the token library choose their token as
  // enrol and remove do.
  for (CLI::App *sub : token->get_subcommands({}))
    if (!std::set<std::string>{"init", "enrol", "issue", "list", "remove"}.count(sub->get_name()))
      sub->add_option_function<std::string>("--number", chooseToken,
                                            "number of the token to use (default: the TOKEN_NUMBER setting, "
                                            "else the first in the order of the numbers)");
}

}  // namespace cli
