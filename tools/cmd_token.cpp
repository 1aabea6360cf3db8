// qlcrypt token ...: the token through the library's flat functions, bound
// by ordinal as a client binds them; creating, enrolling, issuing for and
// removing software tokens through the token's provisioning API, as the
// bank's issuing system does.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <vector>

#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "qlcrypt/token/skf/provision.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"
#include "tools/pin.h"

namespace cli {
namespace {

// Error buffers of the flat functions hold 256 bytes; room to spare.
struct ErrorText {
  char text[512] = {0};
  std::string str() const { return display(text); }
};

void failIf(bool failed, const std::string &what, const ErrorText &e) {
  if (failed) throw Failure(what + (e.text[0] ? ": " + e.str() : std::string()));
}

// The token's text says it is locked (in any of its languages).
bool locked(const ErrorText &e) {
  std::string t = e.str();
  for (const char *word : {"locked", "\xe9\x94\x81\xe5\xae\x9a", "\xe9\x8e\x96\xe5\xae\x9a"})
    if (t.find(word) != std::string::npos) return true;
  return false;
}

// The token library that the library loads (TOKEN_LIBRARY) is the software
// token, whose tokens the provisioning API makes and removes.
bool softwareTokens() {
  std::string library = platform::setting("TOKEN_LIBRARY");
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

void softwareTokensOnly(const char *command) {
  if (skfTokens())
    throw Failure(std::string("token ") + command +
                  " cannot make an SKF key: its application and PINs are set by the maker's personalisation, "
                  "with the device authentication key; 'token enrol' fills its container");
  if (!softwareTokens())
    throw Failure(std::string("token ") + command + " works on software tokens only; TOKEN_LIBRARY is " +
                  platform::setting("TOKEN_LIBRARY"));
}

// The language of the token's texts from the TOKEN_LANGUAGE setting, set
// before every token command; the flat call lasts one process only.
void applyLanguage() {
  std::string code = platform::setting("TOKEN_LANGUAGE");
  if (code.empty()) return;
  if (code != "chn" && code != "eng" && code != "fan")
    throw UsageError("the TOKEN_LANGUAGE setting is " + code + "; it is chn, eng or fan");
  FLAT(TokenSetLanguage)(code.c_str());
}

// The number of the token that a selection picks (ordinal 51).
std::string selectedNumber() {
  unsigned char buf[256] = {0};
  int len = 0;
  ErrorText e;
  failIf(FLAT(TokenNumber)(nullptr, buf, &len, e.text) != 1, "no token number", e);
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// The token's signing certificate (ordinal 18), DER.
std::string signingCertificate() {
  unsigned char buf[8192] = {0};
  int len = -1;
  FLAT(TokenSignCert)(buf, &len);
  if (len <= 0) throw Failure("the token holds no signing certificate");
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// A certificate file, read by the library in this process: no token needed.
BCertificate certificateFile(const std::string &path) {
  BCertificate c;
  if (c.Load(readDer(path, Pem::Certificate)) < 0 || !c.IsValidate()) throw Failure("no RSA certificate in " + path);
  return c;
}


// Whether the PIN opens the token, told by the library's own text (tries
// left, locked): a signature of one byte, which leaves nothing behind. A
// wrong PIN counts once, as the call it precedes would count it.
void checkPin(const platform::Secret &pin, const std::string &what) {
  const unsigned char one = 0;
  LibraryBuffer sig;
  ErrorText e;
  failIf(FLAT(TokenSign)(pin.str().c_str(), &one, 1, sig.out(), sig.length(), e.text) != 1, what, e);
}

// Asks before a step that cannot be undone; refuses without --force when
// there is no terminal to ask at.
void confirmOrForce(bool force, const std::string &question, const std::string &refusal) {
  if (force || confirm(question)) return;
  throw Failure(refusal + " (give --force to go ahead)");
}

// The public key of a certificate read through the token (MyPublicKey).
std::string publicKeyOf(const std::string &cert) {
  unsigned char buf[4096] = {0};
  int len = -1;
  int certLen = len32(cert);
  reinterpret_cast<MyPublicKey_fn>(flatByName("MyPublicKey"))(buf, &len, u8(cert), &certLen);
  if (len <= 0) throw Failure("no public key in the certificate");
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
}

// A CA private key file (PEM or DER), its bytes wiped when they go.
platform::Secret caKey(const std::string &path) { return platform::Secret(readDer(path, Pem::PrivateKey)); }

struct Subject {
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
    softwareTokensOnly("init");
    std::string created, error;
    if (!tessel::provisionCreate(o->number, o->type, &created, &error)) throw Failure(error);
    std::cout << created << "\n";
  });
}

// --alg rsa|sm2: the algorithm of the key pairs the software token makes
// (the TOKEN_KEY_ALG setting for this command; without it, the setting).
void addKeyAlgorithm(CLI::App *sub, std::string &alg) {
  sub->add_option("--alg", alg, "algorithm of the new key pairs: rsa or sm2 (default: the TOKEN_KEY_ALG setting, else rsa)")
      ->check(CLI::IsMember({"rsa", "sm2"}));
}

void useKeyAlgorithm(const std::string &alg) {
  if (!alg.empty() && !platform::setEnvironmentVariable("QLCRYPT_TOKEN_KEY_ALG", alg))
    throw Failure("cannot set the key algorithm " + alg);
}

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
  sub->add_option("--ca-key", o->caKey, "CA private key, PEM or DER (PKCS#1 or PKCS#8)")->required();
  sub->add_option("--ca-cert", o->caCert, "CA certificate, PEM or DER")->required();
  sub->add_option("--number", o->number, "token number (default: the token that is selected)");
  sub->add_option("--days", o->days, "validity of the certificates in days")->capture_default_str();
  o->subject.addTo(sub);
  sub->add_flag("--force", o->force, "enrol a token that is enrolled already (its key pairs are replaced)");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN of the token: ");
  sub->footer(example("  qlcrypt token enrol --pin-file factory.pin --ca-key ca.key --ca-cert ca.pem --cn 'Zhang San'"));
  sub->callback([o, pin] {
    if (!skfTokens()) softwareTokensOnly("enrol");
    useKeyAlgorithm(o->alg);
    std::string number = o->number.empty() ? selectedNumber() : o->number, error;
    oneStandardInput({pin->file(), o->caKey, o->caCert});
    if (!skfTokens() && tessel::provisionEnrolled(number))
      confirmOrForce(o->force, "Token " + number + " is enrolled. Replace both its key pairs (envelopes made for it will no longer open)?",
                     "token " + number + " is enrolled already: enrolling it again replaces both key pairs, and "
                     "envelopes made for it no longer open");
    platform::Secret key = caKey(o->caKey);
    std::string cert = readDer(o->caCert, Pem::Certificate);
    auto p = pin->read();
    Progress progress("generating the token's keys");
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
  k->needs(c);
  c->needs(k);
  sub->add_option("--days", o->days, "validity in days")->capture_default_str();
  sub->add_flag("--pem", o->pem, "write the certificates and the key as PEM instead of DER");
  sub->footer(example("  qlcrypt token issue --ca-key ca.key --ca-cert ca.pem --request req.der -o sign.der \\\n"
                      "      --enc-key-out enc.key --enc-cert-out enc.der"));
  sub->callback([o] {
    oneStandardInput({o->caKey, o->caCert, o->request});
    for (const std::string *out : {&o->out, &o->encKeyOut, &o->encCertOut}) checkOutput(*out);
    platform::Secret key = caKey(o->caKey);
    std::string cert = readDer(o->caCert, Pem::Certificate);
    std::string request = readDer(o->request, Pem::Request), signCert, error;
    if (!tessel::provisionIssue(key.str(), cert, request, o->days, false, &signCert, &error)) throw Failure(error);
    auto form = [&](const std::string &der, const char *label) { return o->pem ? pemOf(der, label) : der; };
    if (!o->encKeyOut.empty()) {
      platform::Secret encKey;
      std::string encCert;
      if (!tessel::provisionIssueKeyPair(key.str(), cert, request, o->days, &encKey.str(), &encCert, &error))
        throw Failure(error);
      platform::Secret keyText(form(encKey.str(), "PRIVATE KEY"));
      writeSecretOutput(o->encKeyOut, keyText.str());
      writeOutput(o->encCertOut, form(encCert, "CERTIFICATE"));
    }
    writeOutput(o->out, form(signCert, "CERTIFICATE"));
  });
}

void addList(CLI::App *token) {
  auto *sub = token->add_subcommand("list", "list the tokens present; the first is the one that is used");
  sub->footer(example("  qlcrypt token list"));
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "the token numbers as a JSON array");
  sub->callback([json] {
    int found = FLAT(TokenFind)();
    // The software token: every token of the store. Another token library:
    // what it sees, which is the token a selection picks.
    std::vector<std::string> numbers;
    if (skfTokens() && !*json) {
      // The keys with the containers of their application.
      std::vector<std::string> lines;
      std::string error;
      if (!token::skf::provisionList(&lines, &error)) throw Failure(error);
      for (const std::string &l : lines) std::cout << l << "\n";
      std::cerr << found << (found == 1 ? " token\n" : " tokens\n");
      return;
    }
    if (softwareTokens()) {
      numbers = tessel::provisionList();
    } else if (found > 0) {
      unsigned char buf[256] = {0};
      int len = 0;
      ErrorText e;
      if (FLAT(TokenNumber)(nullptr, buf, &len, e.text) == 1)
        numbers.push_back(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len)));
    }
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i)
      out += *json ? (i ? ", " : "") + jsonString(display(numbers[i])) : numbers[i] + "\n";
    std::cout << (*json ? "[" + out + "]\n" : out);
    std::cerr << found << (found == 1 ? " token\n" : " tokens\n");
  });
}

void addState(CLI::App *token) {
  auto check = std::make_shared<bool>(false);
  auto *sub = token->add_subcommand("state", "whether the token holds a certificate or still has its factory PIN");
  sub->add_flag("--check", *check, "without a certificate, try the factory PIN");
  sub->footer(example("  qlcrypt token state --check"));
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "as a JSON object {state, text}");
  sub->callback([check, json] {
    ErrorText e;
    int state = FLAT(TokenState)(*check ? 1 : 0, e.text);
    static const char *const texts[] = {"holds a certificate", "no certificate, PIN changed",
                                        "no certificate, factory PIN", "no certificate", "locked (too many wrong PINs)"};
    if (state < 0 && locked(e)) state = 4;
    failIf(state < 0 || state > 4, "no token state", e);
    if (*json)
      std::cout << "{\"state\": " << state << ", \"text\": " << jsonString(texts[state]) << "}\n";
    else
      std::cout << state << " " << texts[state] << "\n";
  });
}

void addNumberAndType(CLI::App *token) {
  auto *number = token->add_subcommand("number", "the token's number");
  number->footer(example("  qlcrypt token number"));
  number->callback([] { std::cout << selectedNumber() << "\n"; });

  auto *type = token->add_subcommand("type", "the token's type number");
  type->footer(example("  qlcrypt token type"));
  type->callback([] {
    int t = FLAT(TokenType)();
    if (t < 0) throw Failure("no token");
    std::cout << t << "\n";
  });
}

// sign (ordinal 25) and md5sign (ordinal 53): same arguments.
void addSign(CLI::App *token, const char *name, bool md5) {
  struct O {
    std::string in = "-";
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      name, md5 ? "sign data with the token's key (MD5)" : "sign data with the token's key (SHA-1)");
  addInput(sub, o->in, "data to sign");
  o->out.addTo(sub, "the signature");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example(std::string("  qlcrypt token ") + name + " --pin-file pin.txt -i order.xml -o order.sig"));
  sub->callback([o, pin, md5] {
    checkOutput(o->out.path);
    oneStandardInput({pin->file(), o->in});
    auto p = pin->read();
    Input data(o->in);
    Progress progress("signing", data.size());
    LibraryBuffer sig;
    ErrorText e;
    int ok = md5 ? FLAT(TokenMd5Sign)(p->str().c_str(), data.data(), len32(data), sig.out(), sig.length(), e.text)
                 : FLAT(TokenSign)(p->str().c_str(), data.data(), len32(data), sig.out(), sig.length(), e.text);
    failIf(ok != 1, "signing failed", e);
    o->out.write(sig.view());
  });
}

void addVerify(CLI::App *token) {
  struct O {
    std::string in = "-", sig, cert;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand(
      "verify", "verify a SHA-1 signature with the public key of a certificate (default: the token's own)");
  addInput(sub, o->in, "signed data");
  sub->add_option("-s,--sig", o->sig, "signature file (raw bytes)")->required();
  sub->add_option("--cert", o->cert, "certificate of the signer, PEM or DER (no token is needed then)");
  sub->footer(example("  qlcrypt token verify -i order.xml -s order.sig"));
  sub->callback([o] {
    oneStandardInput({o->in, o->sig, o->cert});
    std::string data = readInput(o->in), sig = readInput(o->sig);
    std::string key;
    if (o->cert.empty()) {
      key = publicKeyOf(signingCertificate());
    } else {
      key = certificateFile(o->cert).GetField("publicKey", "");
      if (key.empty()) throw Failure("no public key in the certificate " + o->cert);
    }
    char message[256] = {0};
    if (FLAT(SoftVerify)(u8(key), len32(key), u8(data), len32(data), u8(sig), len32(sig), message) != 1)
      throw Failure(display(message));
    std::cout << "signature valid\n";
  });
}

void addCert(CLI::App *token) {
  auto out = std::make_shared<Output>();
  auto *sub = token->add_subcommand("cert", "the token's signing certificate (DER)");
  out->addTo(sub, "the certificate", "CERTIFICATE");
  sub->footer(example("  qlcrypt token cert -o mine.der\n  qlcrypt token cert --pem -o mine.pem"));
  sub->callback([out] { out->write(signingCertificate()); });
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
      BCertificate c = certificateFile(o->cert);
      value = c.GetField(o->field, o->subField);
      if (value.empty()) throw Failure("the certificate has no field " + o->field +
                                       (o->subField.empty() ? "" : " " + o->subField));
    } else {
      std::string cert = signingCertificate();
      std::string buf(8192, '\0');
      int len = -1;
      FLAT(TokenCertField)(u8(cert), len32(cert), o->field.c_str(), o->subField.c_str(),
                           reinterpret_cast<unsigned char *>(&buf[0]), &len);
      if (len < 0) throw Failure("the token gives no field " + o->field);
      value = buf.substr(0, static_cast<size_t>(len));
    }
    o->out.writeField(value, !binaryField(o->field, o->subField));
  });
}

void addEnvelope(CLI::App *token) {
  struct O {
    std::string in = "-", cert;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("envelope", "make a PKCS#7 envelope for a certificate (default: the token's own)");
  addInput(sub, o->in, "data to put in the envelope");
  sub->add_option("--cert", o->cert, "recipient certificate, PEM or DER");
  o->out.addTo(sub, "the envelope");
  sub->footer(example("  qlcrypt token envelope --cert bank.pem -i payment.xml -o payment.p7"));
  sub->callback([o] {
    checkOutput(o->out.path);
    std::string cert = o->cert.empty() ? std::string() : readDer(o->cert, Pem::Certificate);
    Input data(o->in);
    Progress progress("enveloping", data.size());
    LibraryBuffer env;
    FLAT(TokenEnvelopeEncrypt)(data.data(), len32(data), o->cert.empty() ? nullptr : u8(cert), len32(cert), env.out(),
                               env.length());
    if (*env.length() < 0) throw Failure("no envelope made");
    o->out.write(env.view());
  });
}

void addOpen(CLI::App *token) {
  struct O {
    std::string in = "-";
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = token->add_subcommand("open", "open a PKCS#7 envelope with the token's encryption key");
  addInput(sub, o->in, "the envelope");
  o->out.addTo(sub, "the content");
  auto pin = std::make_shared<PinOption>(sub, "", "PIN: ");
  sub->footer(example("  qlcrypt token open --pin-file pin.txt -i payment.p7 -o payment.xml"));
  sub->callback([o, pin] {
    checkOutput(o->out.path);
    oneStandardInput({pin->file(), o->in});
    auto p = pin->read();
    Input env(o->in);
    // The envelope call tells no reason: the PIN is checked first, so that a
    // wrong one says how many tries are left.
    checkPin(*p, "the envelope is not opened");
    Progress progress("opening", env.size());
    LibraryBuffer data;
    FLAT(TokenEnvelopeDecrypt)(p->str().c_str(), env.data(), len32(env), data.out(), data.length());
    if (*data.length() < 0) throw Failure("the envelope cannot be opened (made for another recipient, or damaged)");
    o->out.write(data.view());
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
    useKeyAlgorithm(*alg);
    auto p = pin->read();
    LibraryBuffer req;
    ErrorText e;
    failIf(FLAT(TokenRenewRequest)(p->str().c_str(), req.out(), req.length(), e.text) != 1, "no request", e);
    out->write(req.bytes());
  });
}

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
    oneStandardInput({pin->file(), o->signCert, o->encCert, o->encKey});
    auto p = pin->read();
    std::string s = readDer(o->signCert, Pem::Certificate), c = readDer(o->encCert, Pem::Certificate);
    platform::Secret k(readDer(o->encKey, Pem::PrivateKey));
    ErrorText e;
    int ok = FLAT(TokenInstallCerts)(p->str().c_str(), u8(s), len32(s), u8(c), len32(c), u8(k.str()),
                                     len32(k.str()), e.text);
    failIf(ok != 1, "installing failed", e);
    std::cout << "certificates installed\n";
  });
}

void addPinChanges(CLI::App *token) {
  auto *change = token->add_subcommand("change-pin", "change the token's PIN");
  auto oldPin = std::make_shared<PinOption>(change, "", "Current PIN: ");
  auto newPin = std::make_shared<PinOption>(change, "new", "New PIN: ");
  change->footer(example("  qlcrypt token change-pin --pin-file old.txt --new-pin-file new.txt"));
  change->callback([oldPin, newPin] {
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
    auto n = firstPin->read(true);
    ErrorText e;
    failIf(FLAT(TokenSetFirstPin)(n->str().c_str(), e.text) != 1, "PIN not set", e);
    std::cout << "PIN set\n";
  });
}

void addLanguage(CLI::App *token) {
  auto code = std::make_shared<std::string>();
  auto *sub = token->add_subcommand(
      "language", "set the token's language (chn, eng, fan) for this command and print it; the TOKEN_LANGUAGE "
                  "setting (QLCRYPT_TOKEN_LANGUAGE) sets it for every token command");
  sub->add_option("code", *code, "language code; without it the current one is printed")
      ->check(CLI::IsMember({"chn", "eng", "fan"}));
  sub->footer(example("  qlcrypt token language eng"));
  sub->callback([code] {
    if (!code->empty() && FLAT(TokenSetLanguage)(code->c_str()) != 1)
      throw Failure("language not set (no token?)");
    char current[16] = {0};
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
    softwareTokensOnly("remove");
    std::vector<std::string> present = tessel::provisionList();
    if (std::find(present.begin(), present.end(), o->number) == present.end())
      throw Failure("no token " + o->number);
    confirmOrForce(o->force, "Remove token " + o->number + " with its keys? This cannot be undone.",
                   "token " + o->number + " not removed: removing it destroys its keys");
    std::string error;
    if (!tessel::provisionRemove(o->number, &error)) throw Failure(error);
    std::cout << "token " << o->number << " removed\n";
  });
}

}  // namespace

void addTokenCommands(CLI::App &app) {
  auto *token = app.add_subcommand("token", "the signing token (TOKEN_DIR holds the software tokens)");
  token->require_subcommand(1);
  token->parse_complete_callback(applyLanguage);
  token->footer(example("  qlcrypt token init\n  qlcrypt token state --check"));
  addInit(token);
  addEnrol(token);
  addIssue(token);
  addList(token);
  addState(token);
  addNumberAndType(token);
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
  addRemove(token);
}

}  // namespace cli
