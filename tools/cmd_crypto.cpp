// qlcrypt crypto ...: the software cryptography of the library over files.
// Keys are given in files, never on the command line.
#include <CLI/CLI.hpp>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/settings.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/flat.h"

namespace cli {
namespace {

const std::map<std::string, int> kDigests{{"md5", BDIGEST_MD5}, {"sha1", BDIGEST_SHA1}};

// The key sizes that the key objects hold (a private key's DER of at most
// BKEY_MAX_DER bytes).
constexpr int kMinBits = 512, kMaxBits = 7168;

// An RSA key of a file: PKCS#1, PKCS#8 (private) or SubjectPublicKeyInfo
// (public), DER or PEM; handed to the library as PKCS#1 DER.
std::unique_ptr<BKey> rsaKey(const std::string &path, int type) {
  bool isPrivate = type == BKEY_TYPE_PRIVATE;
  platform::Secret der(readDer(path, isPrivate ? Pem::PrivateKey : Pem::PublicKey));
  platform::Secret pkcs1(pkcs1Key(der.str(), isPrivate));
  if (pkcs1.empty())
    throw Failure(std::string("no RSA ") + (isPrivate ? "private" : "public") + " key in " + path);
  auto key = std::make_unique<BKey>(BKEY_ALG_RSA, type, pkcs1.str());
  if (!key->IsValidate()) throw Failure("no RSA key in " + path);
  return key;
}

// --public-key / --private-key, one of them.
struct KeyFiles {
  std::string pub, priv;
  void addTo(CLI::App *sub) {
    auto *a = sub->add_option("--public-key", pub, "RSA public key (PKCS#1 or SubjectPublicKeyInfo, DER or PEM)");
    auto *b = sub->add_option("--private-key", priv, "RSA private key (PKCS#1 or PKCS#8, DER or PEM)");
    a->excludes(b);
  }
  std::unique_ptr<BKey> load() const {
    if (!pub.empty()) return rsaKey(pub, BKEY_TYPE_PUBLIC);
    if (!priv.empty()) return rsaKey(priv, BKEY_TYPE_PRIVATE);
    throw UsageError("give --public-key or --private-key");
  }
};

void addGenkey(CLI::App *crypto) {
  struct O {
    int bits = 2048;
    std::string pubOut, privOut;
    bool pem = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = crypto->add_subcommand("genkey", "generate an RSA key pair (PKCS#1 DER, exponent 65537)");
  sub->add_option("--bits", o->bits, "modulus length, " + std::to_string(kMinBits) + " to " + std::to_string(kMaxBits))
      ->capture_default_str()
      ->check(CLI::Range(kMinBits, kMaxBits));
  sub->add_option("--public-out", o->pubOut, "file for the public key")->required();
  sub->add_option("--private-out", o->privOut, "file for the private key (readable by its owner only)")->required();
  sub->add_flag("--pem", o->pem, "write PEM (RSA PUBLIC KEY, RSA PRIVATE KEY) instead of DER");
  sub->footer(example("  qlcrypt crypto genkey --bits 2048 --public-out pub.der --private-out priv.der"));
  sub->callback([o] {
    checkOutput(o->pubOut);
    checkOutput(o->privOut);
    BKey pub, priv;
    {
      Progress progress("generating a " + std::to_string(o->bits) + "-bit key");
      SERSAGenerateKey(pub, priv, o->bits);
    }
    writeOutput(o->pubOut, o->pem ? pemOf(pub.Dump(), "RSA PUBLIC KEY") : pub.Dump());
    platform::Secret der(priv.Dump());
    platform::Secret text(o->pem ? pemOf(der.str(), "RSA PRIVATE KEY") : std::string());
    writeSecretOutput(o->privOut, o->pem ? text.str() : der.str());
  });
}

// encrypt and decrypt: same options, the direction differs.
void addCipher(CLI::App *crypto, bool encrypt) {
  struct O {
    std::string alg, in = "-", keyFile;
    KeyFiles rsa;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = crypto->add_subcommand(encrypt ? "encrypt" : "decrypt",
                                     encrypt ? "encrypt with RSA, DES (OFB-8), RC5 (CBC) or RC4"
                                             : "decrypt with RSA, DES (OFB-8), RC5 (CBC) or RC4");
  sub->add_option("--alg", o->alg, "rsa, des, rc5 or rc4")->required()->check(CLI::IsMember({"rsa", "des", "rc5", "rc4"}));
  addInput(sub, o->in, "input");
  sub->add_option("--key-file", o->keyFile,
                  "symmetric key, raw bytes (DES: at least 8; RC4 without it: the RC4_DEFAULT_KEY setting)");
  o->rsa.addTo(sub);
  o->out.addTo(sub, encrypt ? "the cipher text" : "the plain text");
  sub->footer(example(encrypt ? "  qlcrypt crypto encrypt --alg des --key-file des.key -i plain.txt -o cipher.bin\n"
                                "  qlcrypt crypto encrypt --alg rsa --public-key pub.der -i secret.bin -o block.bin"
                              : "  qlcrypt crypto decrypt --alg rc5 --key-file rc5.key -i cipher.bin -o plain.txt"));
  sub->callback([o, encrypt] {
    oneStandardInput({o->in, o->keyFile, o->rsa.pub, o->rsa.priv});
    checkOutput(o->out.path);
    std::string in = readInput(o->in);
    std::string out;
    if (o->alg == "rsa") {
      std::unique_ptr<BKey> key = o->rsa.load();
      int limit = encrypt ? key->Length() - 11 : key->Length();
      if (static_cast<long long>(in.size()) > limit)
        throw Failure("RSA " + std::string(encrypt ? "plain" : "cipher") + " text of this key is at most " +
                      std::to_string(limit) + " bytes");
      int r = encrypt ? SEEncrypt(key.get(), in, out) : SEDecrypt(key.get(), in, out);
      if (r != 0 || out.empty()) throw Failure(encrypt ? "RSA encryption failed" : "RSA decryption failed");
      return o->out.write(out);
    }
    platform::Secret key(o->keyFile.empty() ? std::string() : readInput(o->keyFile));
    Progress progress(encrypt ? "encrypting" : "decrypting", in.size());
    if (o->alg == "rc4") {
      // The library takes a key of fewer than 2 bytes for "none" and then
      // the setting; without a usable key it leaves the output as it was.
      if (key.str().find('\0') != std::string::npos) throw Failure("an RC4 key cannot hold zero bytes");
      if (!o->keyFile.empty() && key.size() < 2)
        throw Failure("the RC4 key of " + o->keyFile + " has " + std::to_string(key.size()) +
                      " bytes; an RC4 key has at least 2");
      if (o->keyFile.empty() && platform::setting("RC4_DEFAULT_KEY").empty())
        throw Failure("no RC4 key: give --key-file, or set RC4_DEFAULT_KEY");
      out.resize(in.size());
      unsigned char *p = reinterpret_cast<unsigned char *>(&out[0]);
      FLAT(SoftRc4)(u8(in), len32(in), &p, key.str().c_str());
      return o->out.write(out);
    }
    if (o->keyFile.empty()) throw UsageError("--key-file is needed for " + o->alg);
    bool des = o->alg == "des";
    if (des && key.str().size() < 8) throw Failure("a DES key has at least 8 bytes");
    BSymKey sym(des ? BSYM_ALG_DES : BSYM_ALG_RC5, key.str());
    int mode = des ? BSYM_MODE_OFB8 : BSYM_MODE_CBC;
    int r = encrypt ? SEEncrypt(&sym, in, out, mode) : SEDecrypt(&sym, in, out, mode);
    if (r < 0) throw Failure(des ? "DES failed (is the SYM_IV setting 8 bytes?)"
                                 : "RC5 failed (cipher text must be whole 8-byte blocks; SYM_IV 8 bytes)");
    o->out.write(out);
  });
}

void addSignVerify(CLI::App *crypto) {
  struct O {
    std::string digest = "sha1", in = "-", key, sig;
    Output out;
  };
  auto s = std::make_shared<O>();
  auto *sign = crypto->add_subcommand("sign", "RSA signature (PKCS#1 v1.5) with MD5 or SHA-1");
  sign->add_option("--digest", s->digest, "md5 or sha1")->capture_default_str()->check(CLI::IsMember({"md5", "sha1"}));
  sign->add_option("--private-key", s->key, "RSA private key (PKCS#1 DER or PEM)")->required();
  addInput(sign, s->in, "data to sign");
  s->out.addTo(sign, "the signature");
  sign->footer(example("  qlcrypt crypto sign --private-key priv.der -i order.xml -o order.sig"));
  sign->callback([s] {
    oneStandardInput({s->key, s->in});
    checkOutput(s->out.path);
    std::unique_ptr<BKey> key = rsaKey(s->key, BKEY_TYPE_PRIVATE);
    std::string sig = SESign(key.get(), readInput(s->in), kDigests.at(s->digest));
    if (sig.empty()) throw Failure("the key cannot sign");
    s->out.write(sig);
  });

  auto v = std::make_shared<O>();
  auto *verify = crypto->add_subcommand("verify", "check an RSA signature (exit status 1 when it does not hold)");
  verify->add_option("--digest", v->digest, "md5 or sha1")->capture_default_str()->check(CLI::IsMember({"md5", "sha1"}));
  verify->add_option("--public-key", v->key, "RSA public key (PKCS#1 DER or PEM)")->required();
  addInput(verify, v->in, "signed data");
  verify->add_option("-s,--sig", v->sig, "signature file (raw bytes)")->required();
  verify->footer(example("  qlcrypt crypto verify --public-key pub.der -i order.xml -s order.sig"));
  verify->callback([v] {
    oneStandardInput({v->key, v->in, v->sig});
    std::unique_ptr<BKey> key = rsaKey(v->key, BKEY_TYPE_PUBLIC);
    if (!SEVerify(key.get(), readInput(v->in), readInput(v->sig), kDigests.at(v->digest)))
      throw Failure("signature not valid");
    std::cout << "signature valid\n";
  });
}

void addDigests(CLI::App *crypto) {
  struct O {
    std::string alg = "sha1", in = "-", keyFile;
    Output out;
  };
  auto d = std::make_shared<O>();
  auto *digest = crypto->add_subcommand("digest", "MD5 or SHA-1 of the input (hexadecimal unless told)");
  digest->add_option("--alg", d->alg, "md5 or sha1")->capture_default_str()->check(CLI::IsMember({"md5", "sha1"}));
  addInput(digest, d->in, "input");
  d->out.addTo(digest, "the digest");
  auto *raw = digest->add_flag("--raw", "write the digest as raw bytes");
  raw->excludes("--hex")->excludes("--base64");
  digest->footer(example("  qlcrypt crypto digest --alg md5 -i statement.txt"));
  digest->callback([d, raw] {
    // Streamed through OpenSSL: the same digest as the library's, on
    // inputs of any size.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), d->alg == "md5" ? EVP_md5() : EVP_sha1(), nullptr) != 1)
      throw Failure("the digest cannot be started");
    streamInput(d->in, "hashing", [&](const unsigned char *p, size_t n) {
      if (EVP_DigestUpdate(ctx.get(), p, n) != 1) throw Failure("the digest failed");
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned outLen = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1) throw Failure("the digest failed");
    d->out.write(std::string(reinterpret_cast<char *>(out), outLen), raw->count() ? Encoding::Raw : Encoding::Hex);
  });

  auto h = std::make_shared<O>();
  auto *hmac = crypto->add_subcommand("hmac", "HMAC-MD5 or HMAC-SHA1 of the input (hexadecimal unless told)");
  hmac->add_option("--alg", h->alg, "md5 or sha1")->capture_default_str()->check(CLI::IsMember({"md5", "sha1"}));
  hmac->add_option("--key-file", h->keyFile, "key, raw bytes")->required();
  addInput(hmac, h->in, "message");
  h->out.addTo(hmac, "the code");
  auto *hraw = hmac->add_flag("--raw", "write the code as raw bytes");
  hraw->excludes("--hex")->excludes("--base64");
  hmac->footer(example("  qlcrypt crypto hmac --alg sha1 --key-file mac.key -i message.txt"));
  hmac->callback([h, hraw] {
    oneStandardInput({h->keyFile, h->in});
    platform::Secret key(readInput(h->keyFile));
    if (key.empty()) throw Failure("the HMAC key of " + h->keyFile + " is empty");
    // Streamed through OpenSSL, as the library computes it.
    std::unique_ptr<EVP_MAC, void (*)(EVP_MAC *)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX *)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                               &EVP_MAC_CTX_free);
    char digestName[8];
    std::snprintf(digestName, sizeof digestName, "%s", h->alg == "md5" ? "MD5" : "SHA1");
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.bytes(), key.size(), params) != 1) throw Failure("HMAC failed");
    streamInput(h->in, "hashing", [&](const unsigned char *p, size_t n) {
      if (EVP_MAC_update(ctx.get(), p, n) != 1) throw Failure("HMAC failed");
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLen = 0;
    if (EVP_MAC_final(ctx.get(), out, &outLen, sizeof out) != 1) throw Failure("HMAC failed");
    h->out.write(std::string(reinterpret_cast<char *>(out), outLen), hraw->count() ? Encoding::Raw : Encoding::Hex);
  });
}

void addPrf(CLI::App *crypto) {
  struct O {
    std::string label, seedFile, secret1, secret2;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = crypto->add_subcommand("prf", "the 48-byte key derivation (TLS 1.0 PRF over secret1 || secret2)");
  sub->add_option("--label", o->label, "text put before the seed");
  sub->add_option("--seed-file", o->seedFile, "seed, raw bytes")->required();
  sub->add_option("--secret-file", o->secret1, "first part of the secret, raw bytes")->required();
  sub->add_option("--secret2-file", o->secret2, "second part of the secret, raw bytes");
  o->out.addTo(sub, "the 48 bytes");
  sub->footer(example("  qlcrypt crypto prf --label 'master secret' --seed-file randoms.bin --secret-file pre.bin"));
  sub->callback([o] {
    oneStandardInput({o->seedFile, o->secret1, o->secret2});
    std::string seed = o->label + readInput(o->seedFile);
    platform::Secret s1(readInput(o->secret1));
    platform::Secret s2(o->secret2.empty() ? std::string() : readInput(o->secret2));
    platform::Secret key(GENKEY(seed, s1.str(), s2.str()));
    o->out.write(key.str(), Encoding::Hex);
  });
}

}  // namespace

void addCryptoCommands(CLI::App &app) {
  auto *crypto = app.add_subcommand("crypto", "software cryptography: RSA, DES, RC5, RC4, digests, HMAC");
  crypto->require_subcommand(1);
  crypto->footer(example("  qlcrypt crypto digest -i file\n  qlcrypt crypto genkey --public-out pub.der "
                         "--private-out priv.der"));
  addGenkey(crypto);
  addCipher(crypto, true);
  addCipher(crypto, false);
  addSignVerify(crypto);
  addDigests(crypto);
  addPrf(crypto);
}

}  // namespace cli
