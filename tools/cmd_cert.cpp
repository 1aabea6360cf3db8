// qlcrypt cert ...: certificates and chains.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/crypto/certificate.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// Shows the fields of one certificate, or links several into a chain and checks it. For show, load
// reads and parses the file, then printAll writes every field as a table or JSON, or a single
// field goes out through Output. For chain, the files are cut into single certificates and added
// to one BCertChain; printChain verifies the paths, prints the table and hands back the faults,
// which the callback turns into error lines and a Failure. Small helpers turn dates, names,
// versions and object identifiers into text for these outputs.
BCertificate load(const std::string &path) {
  std::string der = readDer(path, Pem::Certificate);
  BCertificate cert;
  if (cert.Load(der) < 0 || !cert.IsValidate()) throw Failure("no RSA certificate in " + path);
  return cert;
}


// "expired", "not yet valid" or "valid" now.
std::string validity(const BCertificate &c) {
  X509 *x = c.Data();
  if (!x) return "unknown";
  // X509_cmp_current_time is negative for a time that has passed and positive for one still to
  // come.
  if (X509_cmp_current_time(X509_get0_notAfter(x)) < 0) return "expired";
  if (X509_cmp_current_time(X509_get0_notBefore(x)) > 0) return "not yet valid";
  return "valid";
}

// "2026-12-23 10:15:00 +08:00" from the sub-fields of a date field.
std::string date(const BCertificate &c, const std::string &field) {
  auto f = [&](const char *sub) { return c.GetField(field, sub); };
  // Without this test a date that is absent would come out as bare separators.
  if (f("").empty()) return std::string();
  std::string zone = f("sloth").empty() ? "" : " +" + f("sloth") + ":" + f("slotm");
  return f("year") + "-" + f("month") + "-" + f("day") + " " + f("hour") + ":" + f("minute") + ":" + f("second") +
         zone;
}

// Dotted object identifiers of concatenated DER encodings (06 len content).
std::string oids(const std::string &der) {
  std::string out;
  size_t i = 0;
  // Stops at the first byte that is not the tag 06; what was decoded before it is still returned.
  while (i + 2 <= der.size() && der[i] == 0x06) {
    size_t len = static_cast<unsigned char>(der[i + 1]);
    // Content that is empty or would run past the end also ends the decoding, before der is read
    // out of range.
    if (i + 2 + len > der.size() || len == 0) break;
    std::ostringstream s;
    unsigned long v = 0;
    bool first = true;
    for (size_t k = 0; k < len; ++k) {
      unsigned char b = static_cast<unsigned char>(der[i + 2 + k]);
      // Each byte brings seven bits, highest first, and a set top bit means the number goes on: 86
      // 48 gives 6 * 128 + 72 = 840.
      v = v << 7 | (b & 0x7F);
      if (b & 0x80) continue;
      if (first) {
        // The first number packs two parts as top * 40 + next. 2A is 42 and gives 1.2; 55 is 85
        // and gives 2.5, since from 80 up top stays 2.
        unsigned long top = v < 40 ? 0 : v < 80 ? 1 : 2;
        s << top << "." << v - top * 40;
        first = false;
      } else {
        s << "." << v;
      }
      v = 0;
    }
    out += (out.empty() ? "" : ", ") + s.str();
    i += 2 + len;
  }
  return out;
}

std::string attributes(const BASNName &name) {
  std::string out;
  std::string key, value;
  // GetObjectField takes the position of the field before, -1 at the start, and a negative result
  // ends the loop.
  for (int pos = name.GetObjectField(key, value, -1); pos >= 0; pos = name.GetObjectField(key, value, pos))
    out += (out.empty() ? "" : ", ") + key + "=" + display(value);
  return out;
}

// The encoded version ("2" for version 3); -1 when it is not a number.
long encodedVersion(const std::string &field) {
  char *end = nullptr;
  long v = std::strtol(field.c_str(), &end, 10);
  // strtol gives 0 for an empty text and stops at a stray character, so both are tested: in 2x end
  // points at the x.
  return field.empty() || *end || v < 0 ? -1 : v;
}

// "3 (0x2)" of the encoded version "2", as openssl prints it.
std::string versionText(const std::string &field) {
  long v = encodedVersion(field);
  if (v < 0) return field;
  std::ostringstream s;
  // std::hex stays on for the stream, so the decimal version has to be written before it.
  s << v + 1 << " (0x" << std::hex << v << ")";
  return s.str();
}

void printAll(const BCertificate &c, const Output &out, bool json) {
  const std::string version = c.GetField("version", "");
  const bool sm2 = c.PublicKey().Alg() == BKEY_ALG_SM2;
  const int bits = c.PublicKey().Length() * 8;
  const std::string publicKey = toHex(c.GetField("publicKey", "")), policy = oids(c.GetField("extensions", "policy"));
  if (json) {
    JsonObject o;
    if (encodedVersion(version) >= 0)
      o.number("version", encodedVersion(version) + 1);
    else
      o.null("version");
    o.string("serial", c.GetField("serial", ""))
        .string("serialNumber", toHex(c.GetField("serialNumber", "")))
        .string("subject", attributes(c.Subject()))
        .string("issuer", attributes(c.Issuer()))
        .string("beginDate", date(c, "beginDate"))
        .string("endDate", date(c, "endDate"))
        .string("validity", validity(c))
        .string("publicKeyAlgorithm", sm2 ? "SM2" : "RSA")
        .number("publicKeyBits", bits)
        .string("publicKey", publicKey);
    std::vector<std::string> policies;
    // Splits the text that oids joined with ", ": in "1.2.3, 1.2.4" the comma is at 5 and the next
    // identifier starts at 7. An empty policy gives an empty array.
    for (size_t at = 0; at < policy.size();) {
      size_t comma = policy.find(", ", at);
      policies.push_back(jsonString(policy.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      at = comma == std::string::npos ? policy.size() : comma + 2;
    }
    o.raw("policies", jsonArray(policies))
        .string("subjectKeyIdentifier", toHex(c.GetField("subjectKeyIdentifier", "")))
        .string("bankExtension", toHex(c.GetField("bankExtension", "")));
    // Negative means the certificate has no basicConstraints, which is kept apart from a plain no.
    if (c.IsCA() < 0)
      o.null("ca");
    else
      o.boolean("ca", c.IsCA() != 0);
    if (c.PathLen() < 0)
      o.null("pathLen");
    else
      o.number("pathLen", c.PathLen());
    o.boolean("selfIssued", c.IsRoot()).number("length", c.Length());
    return writeOutput(out.path, o.str() + "\n");
  }
  std::vector<std::pair<std::string, std::string>> rows{
      {"version", versionText(version)},
      {"serial", c.GetField("serial", "")},
      {"serialNumber", toHex(c.GetField("serialNumber", ""))},
      {"subject", attributes(c.Subject())},
      {"issuer", attributes(c.Issuer())},
      {"beginDate", date(c, "beginDate")},
      {"endDate", date(c, "endDate")},
      {"validity", validity(c)},
      {"publicKey", std::to_string(bits) + (sm2 ? "-bit SM2 " : "-bit RSA ") + publicKey},
      {"extensions policy", policy},
      {"subjectKeyIdentifier", toHex(c.GetField("subjectKeyIdentifier", ""))},
      {"bankExtension", toHex(c.GetField("bankExtension", ""))},
      {"CA", c.IsCA() < 0 ? "no basicConstraints" : c.IsCA() ? "yes" : "no"},
      {"pathLen", c.PathLen() < 0 ? "none" : std::to_string(c.PathLen())},
      {"self-issued", c.IsRoot() ? "yes" : "no"},
      {"length", std::to_string(c.Length()) + " bytes"},
  };
  std::ostringstream s;
  // setw holds for one field only, while left stays on. The longest name has 20 characters, so 22
  // leaves a gap.
  for (const auto &r : rows) s << std::left << std::setw(22) << r.first << r.second << "\n";
  writeOutput(out.path, s.str());
}

void addShow(CLI::App *cert) {
  struct O {
    std::string file = "-", field, sub;
    bool json = false, raw = false;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = cert->add_subcommand("show", "every field of a certificate, or one field");
  addInput(sub, o->file, "certificate, PEM or DER");
  auto *field = sub->add_option("--field", o->field, "only this field")
                    ->check(choices({"version", "serial", "serialNumber", "beginDate", "endDate", "subject", "issuer",
                                     "publicKey", "extensions", "subjectKeyIdentifier", "bankExtension"}));
  sub->add_option("--sub", o->sub, "its sub-field (CN, O, year, month, day, hour, minute, second, sloth, policy...)")
      ->needs(field);
  sub->add_flag("--json", o->json, "every field as a JSON object, values typed (numbers, true/false, null)")
      ->excludes(field);
  // Has to come before --raw: that option excludes --hex and --base64 by name, and CLI11 must
  // already know them.
  o->out.addTo(sub, "the field");
  sub->add_flag("--raw", o->raw,
                "a text field's exact bytes in the code page on standard output, as -o writes them (without it: UTF-8)")
      ->needs(field)
      ->excludes("--hex")
      ->excludes("--base64");
  sub->footer(example("  qlcrypt cert show mine.der\n  qlcrypt cert show mine.der --field beginDate --sub year\n"
                      "  qlcrypt cert show mine.der --field publicKey -o pub.der"));
  sub->callback([o] {
    checkOutput(o->out.path);
    BCertificate c = load(o->file);
    // An empty field means --field was not given, as choices refuses an empty name.
    if (o->field.empty()) return printAll(c, o->out, o->json);
    o->out.writeField(c.GetField(o->field, o->sub), !binaryField(o->field, o->sub), o->raw);
  });
}

const char *role(const BCertNode &n) {
  // Asked first, so a root that also has the CA role is shown as root.
  if (n.IsRoot()) return "root";
  if (n.Role() == BCertNode::ROLE_CA) return "CA";
  return "-";
}

// "2030-12-31" of a date field.
std::string day(const BCertificate &c, const std::string &field) {
  // The whole field begins with year, month and day as eight digits: 20301231 becomes 2030-12-31.
  // Anything shorter is returned as it is.
  std::string d = c.GetField(field, "");
  return d.size() >= 8 ? d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) : d;
}

// The validity column's word for the first rule a certificate breaks.
std::string stateOf(const BChainFault &f) {
  // Each word is shorter than the 15 characters of the validity column in printChain, so the
  // subject after it stays apart.
  switch (f.code) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "not yet valid";
    case X509_V_ERR_INVALID_CA: return "not a CA";
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return "path too long";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return "no issuer";
    default: return "refused";
  }
}

// Prints the chain and returns the texts of its faults: every rule that
// openssl verify applies and a certificate breaks on its path to the root
// (an issuer missing or unverified, an issuer that is no CA, a path length
// exceeded, a date outside the validity), a root whose own signature does
// not verify; strict adds a self-issued certificate that says it is no CA.
std::vector<std::string> printChain(const BCertChain &chain, bool strict) {
  std::ostringstream s;
  std::vector<std::string> faults;
  std::vector<std::string> state(static_cast<size_t>(chain.Size()));
  auto who = [&](int i) { return attributes(chain[i]->Certificate().Subject()); };
  auto note = [&](int i, const std::string &word, const std::string &text) {
    const std::string line = "certificate " + std::to_string(i) + " (" + who(i) + ") " + text;
    // Paths that share an issuer can each report its fault. The full line, with index and text,
    // serves as the key, so it is kept once.
    if (std::find(faults.begin(), faults.end(), line) != faults.end()) return;
    faults.push_back(line);
    if (state[static_cast<size_t>(i)].empty()) state[static_cast<size_t>(i)] = word;
  };
  for (int i = 0; i < chain.Size(); ++i) {
    const BCertNode *n = chain[i];
    if (!n || !n->Validate()) continue;
    const BCertificate &c = n->Certificate();
    // A root has no issuer above it, so its signature is checked with its own key.
    if (n->IsRoot() && !c.SignatureCheck(c)) note(i, "bad signature", "is self-issued but its signature does not verify");
    // A fault goes to f.index and not to i, so that it lands on the row of the certificate it
    // concerns, which may be an issuer further up the path.
    for (const BChainFault &f : chain.VerifyPath(i, strict)) note(f.index, stateOf(f), f.rule);
  }
  s << std::left << std::setw(6) << "index" << std::setw(6) << "role" << std::setw(8) << "parent" << std::setw(12)
    << "from" << std::setw(12) << "until" << std::setw(15) << "validity" << "subject\n";
  // The rows wait until the paths are checked, because a later path can put a fault on a
  // certificate with a lower index.
  for (int i = 0; i < chain.Size(); ++i) {
    const BCertNode *n = chain[i];
    if (!n) continue;
    const BCertificate &c = n->Certificate();
    const std::string &st = state[static_cast<size_t>(i)];
    // std::left from the heading still holds, while setw has to be repeated. With no fault noted,
    // validity gives the word.
    s << std::setw(6) << i << std::setw(6) << role(*n) << std::setw(8)
      << (n->Parent() < 0 ? std::string("-") : std::to_string(n->Parent())) << std::setw(12) << day(c, "beginDate")
      << std::setw(12) << day(c, "endDate") << std::setw(15) << (st.empty() ? validity(c) : st) << who(i) << "\n";
  }
  writeOutput("-", s.str());
  return faults;
}

void addChain(CLI::App *cert) {
  struct O {
    std::vector<std::string> files;
    bool strict = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = cert->add_subcommand(
      "chain",
      "link certificates into a chain; print each one's role and parent; fail unless every path verifies as openssl "
      "verify checks it: each issuer found and a CA (basicConstraints, keyUsage), path lengths kept, every "
      "certificate within its validity dates");
  sub->add_option("files", o->files, "certificate files, PEM (one or more blocks) or DER (one or more)")
      ->required();
  sub->add_flag("--strict", o->strict,
                "also a self-issued certificate must not say in its basicConstraints that it is no CA");
  sub->footer(example("  qlcrypt cert chain root.pem intermediate.pem mine.der --strict"));
  sub->callback([o] {
    // Linked without the chain's strict mode, which would stop at the first
    // certificate it refuses: every certificate gets its row and its links,
    // and the strict rule is one of the checks below.
    BCertChain chain;
    for (const std::string &f : o->files) {
      std::string ders;
      try {
        ders = dersOf(readInput(f));
      } catch (const Failure &e) {
        throw Failure(std::string(e.what()) + " (" + f + ")");
      }
      // ders may hold several certificates back to back, and at is the start of the next one. Past
      // the check below len is at least 1, so the loop moves on.
      for (size_t at = 0; at < ders.size();) {
        BCertificate one;
        // The result is used as the length of the certificate: 900 puts the next one 900 bytes
        // further on.
        int len = one.Load(ders.substr(at, BCertificate::MAX_DER + 1));
        if (len < 1) {
          // Too long for the library, or not a certificate.
          const unsigned char *p = reinterpret_cast<const unsigned char *>(ders.data()) + at;
          // Parsed again by OpenSSL only to word the error. d2i_X509 moves p past the certificate,
          // so the way it went is the size; on failure x is null and size is 0.
          X509 *x = d2i_X509(nullptr, &p, static_cast<long>(ders.size() - at));
          long size = x ? static_cast<long>(p - reinterpret_cast<const unsigned char *>(ders.data()) - at) : 0;
          X509_free(x);
          if (size > BCertificate::MAX_DER)
            throw Failure("a certificate of " + f + " has " + std::to_string(size) +
                          " bytes; the library takes certificates of at most " +
                          std::to_string(BCertificate::MAX_DER));
          throw Failure("no RSA certificate in " + f);
        }
        chain.AddCert(ders.substr(at, static_cast<size_t>(len)));
        at += static_cast<size_t>(len);
      }
    }
    std::vector<std::string> faults = printChain(chain, o->strict);
    if (faults.empty()) return;
    // Prints the faults except the last, which the Failure carries: of three, 0 and 1 go to
    // standard error here.
    for (size_t i = 1; i < faults.size(); ++i) std::cerr << "qlcrypt: " << faults[i - 1] << "\n";
    throw Failure(faults.back());
  });
}

}  // namespace

void addCertCommands(CLI::App &app) {
  auto *cert = app.add_subcommand("cert", "X.509 certificates and chains");
  // cert alone is an error: exactly one of show and chain has to follow.
  cert->require_subcommand(1);
  cert->footer(example("  qlcrypt cert show mine.pem"));
  addShow(cert);
  addChain(cert);
}

}  // namespace cli
