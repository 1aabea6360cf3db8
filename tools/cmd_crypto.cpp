// qlcrypt crypto ...: the software cryptography of the library over files.
// Keys are given in files, never on the command line.
#include <CLI/CLI.hpp>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <vector>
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

// Registers the crypto subcommands genkey, encrypt, decrypt, sign, verify, digest, hmac and prf.
// Their options live in shared structs that the callbacks capture, and a callback tends to check
// the options against each other first, then load keys and input, call the library and write the
// result. Key files for RSA and SM2 all pass through loadKey, which settles the algorithm and
// turns what the library throws into a Failure naming the file. digest and hmac stream their input
// through OpenSSL, while the ciphers and signatures read it whole. This table gives SignOptions
// the library's digest codes.
const std::map<std::string, int> kDigests{{"md5", BDIGEST_MD5}, {"sha1", BDIGEST_SHA1}, {"sm3", BDIGEST_SM3}};

// The longest SM2 user identity the library takes (its bit length fits the
// two bytes of ENTL, as OpenSSL counts them).
constexpr size_t kMaxSm2Id = BSM2_MAX_ID;

// The key sizes that the key objects hold (a private key's DER of at most
// BKEY_MAX_DER bytes).
constexpr int kMinBits = 512, kMaxBits = 7168;

// An RSA or SM2 key of a file, DER or PEM: RSA as PKCS#1, PKCS#8 (private)
// or SubjectPublicKeyInfo (public), handed to the library as PKCS#1 DER;
// SM2 as PKCS#8 or SEC1 (private) or SubjectPublicKeyInfo or the bare point
// (public), handed over as SEC1 DER or the point. A key of the other
// algorithm is named as such. With alg empty the key's own algorithm is
// taken, and alg set to it ("rsa" or "sm2").
std::unique_ptr<BKey> loadKey(const std::string &path, int type, std::string &alg) {
  bool isPrivate = type == BKEY_TYPE_PRIVATE;
  platform::Secret der(readDer(path, isPrivate ? Pem::PrivateKey : Pem::PublicKey));
  // sm2Key gives an empty result for anything that is not an SM2 key, so whatever it does not
  // recognise is tried as RSA. The choice is written back through the reference, and SignOptions
  // relies on that.
  if (alg.empty()) alg = sm2Key(der.str(), isPrivate).empty() ? "rsa" : "sm2";
  const bool sm2 = alg == "sm2";
  platform::Secret bytes(sm2 ? sm2Key(der.str(), isPrivate) : pkcs1Key(der.str(), isPrivate));
  if (bytes.empty()) {
    std::string text = std::string("no ") + (sm2 ? "SM2 " : "RSA ") + (isPrivate ? "private" : "public") + " key in " + path;
    // The file is parsed as the other algorithm only to improve the message; the key found this
    // way is not used.
    if (!(sm2 ? pkcs1Key(der.str(), isPrivate) : sm2Key(der.str(), isPrivate)).empty())
      text += sm2 ? " (it holds an RSA key: use --alg rsa)" : " (it holds an SM2 key: use --alg sm2)";
    throw Failure(text);
  }
  std::unique_ptr<BKey> key;
  // The constructor can throw the library's own exception, which is turned into a Failure here so
  // that the message names the file.
  try {
    // The library checks what OpenSSL does not: an SM2 point on the curve.
    key = std::make_unique<BKey>(sm2 ? BKEY_ALG_SM2 : BKEY_ALG_RSA, type, bytes.str());
  } catch (const BException &e) {
    throw Failure(std::string("no usable ") + (sm2 ? "SM2" : "RSA") + " key in " + path + ": " + display(e.Text()));
  }
  // A second test, for a key object that was built without an exception but does not hold a usable
  // key.
  if (!key->IsValidate()) throw Failure(std::string("no ") + (sm2 ? "SM2" : "RSA") + " key in " + path);
  return key;
}

// --public-key / --private-key, one of them.
struct KeyFiles {
  std::string pub, priv;
  void addTo(CLI::App *sub) {
    auto *a = sub->add_option("--public-key", pub,
                              "RSA or SM2 public key (PKCS#1 or SubjectPublicKeyInfo, DER or PEM; SM2 also the point)");
    auto *b = sub->add_option("--private-key", priv, "RSA or SM2 private key (PKCS#1, PKCS#8 or SEC1, DER or PEM)");
    // The parser refuses both options together, so the order in which load() looks at them does
    // not matter.
    a->excludes(b);
  }
  std::unique_ptr<BKey> load(bool sm2) const {
    // alg is filled in before the call, so loadKey does not fall back on the key's own algorithm:
    // an RSA file given for SM2 is an error that names the right --alg.
    std::string alg = sm2 ? "sm2" : "rsa";
    if (!pub.empty()) return loadKey(pub, BKEY_TYPE_PUBLIC, alg);
    if (!priv.empty()) return loadKey(priv, BKEY_TYPE_PRIVATE, alg);
    throw UsageError("give --public-key or --private-key");
  }
};

// A key pair of the library as files: the public key as SubjectPublicKeyInfo
// for SM2 (the library holds the point), the private key readable by its
// owner only.
void writeKeyPair(const BKey &pub, const BKey &priv, bool sm2, bool pem, const std::string &pubOut,
                  const std::string &privOut) {
  std::string pubDer = pub.Dump();
  if (sm2) {
    // Starting from a null pointer makes i2d_PUBKEY allocate the buffer itself. It then belongs to
    // this function and must go back through OPENSSL_free, after its bytes have been copied into
    // pubDer.
    unsigned char *spki = nullptr;
    int len = i2d_PUBKEY(static_cast<EVP_PKEY *>(pub.Data()), &spki);
    if (len <= 0) throw Failure("the SM2 public key cannot be encoded");
    pubDer.assign(reinterpret_cast<char *>(spki), static_cast<size_t>(len));
    OPENSSL_free(spki);
  }
  writeOutput(pubOut, pem ? pemOf(pubDer, sm2 ? "PUBLIC KEY" : "RSA PUBLIC KEY") : pubDer);
  // The private key stays in Secret objects in both its forms, DER and PEM, and is written by
  // writeSecretOutput, unlike the public key above.
  platform::Secret der(priv.Dump());
  platform::Secret text(pem ? pemOf(der.str(), sm2 ? "EC PRIVATE KEY" : "RSA PRIVATE KEY") : std::string());
  writeSecretOutput(privOut, pem ? text.str() : der.str());
}

void addGenkey(CLI::App *crypto) {
  struct O {
    std::string alg = "rsa";
    int bits = 2048;
    std::string pubOut, privOut;
    bool pem = false;
  };
  auto o = std::make_shared<O>();
  auto *sub = crypto->add_subcommand("genkey",
                                     "generate an RSA key pair (PKCS#1 DER, exponent 65537) or an SM2 key pair "
                                     "(SEC1 private key, SubjectPublicKeyInfo public key)");
  sub->add_option("--alg", o->alg, "rsa or sm2")->capture_default_str()->check(choices({"rsa", "sm2"}));
  auto *bits = sub->add_option("--bits", o->bits,
                               "RSA modulus length, " + std::to_string(kMinBits) + " to " + std::to_string(kMaxBits))
                   ->capture_default_str()
                   ->check(CLI::Range(kMinBits, kMaxBits));
  sub->add_option("--public-out", o->pubOut, "file for the public key")->required();
  sub->add_option("--private-out", o->privOut, "file for the private key (readable by its owner only)")->required();
  sub->add_flag("--pem", o->pem,
                "write PEM (RSA PUBLIC KEY, RSA PRIVATE KEY; for SM2 PUBLIC KEY, EC PRIVATE KEY) instead of DER");
  sub->footer(example("  qlcrypt crypto genkey --bits 2048 --public-out pub.der --private-out priv.der\n"
                      "  qlcrypt crypto genkey --alg sm2 --pem --public-out sm2pub.pem --private-out sm2key.pem"));
  sub->callback([o, bits] {
    bool sm2 = o->alg == "sm2";
    // count() tells whether the option was typed. Looking at the value would not do, since o->bits
    // holds 2048 by default for SM2 as well.
    if (sm2 && bits->count()) throw UsageError("--bits is for RSA keys; an SM2 key has 256 bits");
    // With one file for both, the private key written second would replace the public key.
    if (sameOutputFile(o->pubOut, o->privOut))
      throw UsageError("--public-out and --private-out lead to the same file: give one file for each key");
    // Both outputs are checked before the key is made, so that a bad path is reported without
    // waiting for a long generation.
    checkOutput(o->pubOut);
    checkOutput(o->privOut);
    // DER is binary and PEM is text, so only DER needs the test for binary output.
    if (!o->pem) {
      checkBinaryOutput(o->pubOut);
      checkBinaryOutput(o->privOut);
    }
    // Both start out empty and are filled by the generator as a pair.
    BKey pub, priv;
    if (sm2) {
      SESM2GenerateKey(pub, priv);
    } else {
      Progress progress("generating a " + std::to_string(o->bits) + "-bit key");
      SERSAGenerateKey(pub, priv, o->bits);
    }
    writeKeyPair(pub, priv, sm2, o->pem, o->pubOut, o->privOut);
  });
}

// encrypt and decrypt: same options, the direction differs.
void addCipher(CLI::App *crypto, bool encrypt) {
  struct O {
    std::string alg, in = "-", keyFile, mode = "cbc";
    KeyFiles rsa;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = crypto->add_subcommand(encrypt ? "encrypt" : "decrypt",
                                     encrypt ? "encrypt with RSA, SM2, DES (OFB-8), RC5 (CBC), RC4 or SM4 (CBC, OFB-8)"
                                             : "decrypt with RSA, SM2, DES (OFB-8), RC5 (CBC), RC4 or SM4 (CBC, OFB-8)");
  sub->add_option("--alg", o->alg, "rsa, sm2, des, rc5, rc4 or sm4")
      ->required()
      ->check(choices({"rsa", "sm2", "des", "rc5", "rc4", "sm4"}));
  addInput(sub, o->in, "input");
  sub->add_option("--key-file", o->keyFile,
                  "symmetric key, raw bytes (DES: at least 8; SM4: 16; RC4 without it: the RC4_DEFAULT_KEY setting)");
  auto *modeOpt = sub->add_option("--mode", o->mode, "SM4 mode: cbc (PKCS#7 padding) or ofb8, from the SM4_IV setting")
                   ->capture_default_str()
                   ->check(choices({"cbc", "ofb8"}));
  o->rsa.addTo(sub);
  o->out.addTo(sub, encrypt ? "the cipher text" : "the plain text");
  sub->footer(example(encrypt ? "  qlcrypt crypto encrypt --alg des --key-file des.key -i plain.txt -o cipher.bin\n"
                                "  qlcrypt crypto encrypt --alg rsa --public-key pub.der -i secret.bin -o block.bin\n"
                                "  qlcrypt crypto encrypt --alg sm2 --public-key sm2pub.pem -i secret.bin -o cipher.der"
                              : "  qlcrypt crypto decrypt --alg rc5 --key-file rc5.key -i cipher.bin -o plain.txt\n"
                                "  qlcrypt crypto decrypt --alg sm4 --mode cbc --key-file sm4.key -i cipher.bin"));
  sub->callback([o, encrypt, modeOpt] {
    // The default "cbc" is always in o->mode, so only the count shows that the user asked for a
    // mode.
    if (modeOpt->count() && o->alg != "sm4") throw UsageError("--mode is for SM4; " + o->alg + " has one mode");
    if (o->alg == "sm2") {
      if (!o->keyFile.empty()) throw UsageError("SM2 takes --public-key or --private-key, not --key-file");
      // The test turns with the direction: encrypting refuses a private key and decrypting refuses
      // a public one. If neither was given, load() reports it later.
      if (encrypt ? !o->rsa.priv.empty() : !o->rsa.pub.empty())
        throw UsageError(encrypt ? "SM2 encrypts to a public key: give --public-key"
                                 : "SM2 decrypts with the private key: give --private-key");
    }
    // Every path that may be "-" is passed here, because standard input can be read only once and
    // o->in is "-" unless told otherwise.
    oneStandardInput({o->in, o->keyFile, o->rsa.pub, o->rsa.priv});
    checkOutput(o->out.path);
    std::string in = readInput(o->in);
    std::string out;
    if (o->alg == "sm2") {
      std::unique_ptr<BKey> key = o->rsa.load(true);
      if (in.empty()) throw Failure(encrypt ? "nothing to encrypt: the input is empty" : "the cipher text is empty");
      Progress progress(encrypt ? "encrypting" : "decrypting", in.size());
      // The asymmetric calls report success as 0, and anything else is a failure; the symmetric
      // calls further down fail with a negative number instead.
      if (encrypt ? SEEncrypt(key.get(), in, out) != 0 : SEDecrypt(key.get(), in, out) != 0)
        throw Failure(encrypt ? "SM2 encryption failed"
                              : "SM2 decryption failed: not an SM2 cipher text of this key, or altered");
      return o->out.write(out);
    }
    if (o->alg == "rsa") {
      std::unique_ptr<BKey> key = o->rsa.load(false);
      // PKCS#1 v1.5 padding takes at least 11 bytes of the block. A 2048-bit key has a block of
      // 256 bytes, so it encrypts at most 245 bytes and decrypts at most 256. Longer input is
      // refused and not split into blocks.
      int limit = encrypt ? key->Length() - 11 : key->Length();
      // The size is widened to a signed type so that the comparison with the int limit is a signed
      // one; against size_t a negative limit would turn into a huge number.
      if (static_cast<long long>(in.size()) > limit)
        throw Failure("RSA " + std::string(encrypt ? "plain" : "cipher") + " text of this key is at most " +
                      std::to_string(limit) + " bytes");
      int r = encrypt ? SEEncrypt(key.get(), in, out) : SEDecrypt(key.get(), in, out);
      // An empty result counts as a failure too, even when the call returns 0.
      if (r != 0 || out.empty()) throw Failure(encrypt ? "RSA encryption failed" : "RSA decryption failed");
      return o->out.write(out);
    }
    // The remaining algorithms are symmetric. Without --key-file the key is empty, which RC4 alone
    // accepts, taking its setting instead.
    platform::Secret key(o->keyFile.empty() ? std::string() : readInput(o->keyFile));
    Progress progress(encrypt ? "encrypting" : "decrypting", in.size());
    if (o->alg == "rc4") {
      // The library takes a key of fewer than 2 bytes for "none" and then
      // the setting; without a usable key it leaves the output as it was.
      if (key.str().find('\0') != std::string::npos) throw Failure("an RC4 key cannot hold zero bytes");
      // Without this a file with a key of one byte would quietly be replaced by the setting, and
      // the result would be made with a key the user did not name.
      if (!o->keyFile.empty() && key.size() < 2)
        throw Failure("the RC4 key of " + o->keyFile + " has " + std::to_string(key.size()) +
                      " bytes; an RC4 key has at least 2");
      if (o->keyFile.empty() && platform::setting("RC4_DEFAULT_KEY").empty())
        throw Failure("no RC4 key: give --key-file, or set RC4_DEFAULT_KEY");
      // RC4 is a stream cipher and gives as many bytes as it takes, so the buffer is sized
      // beforehand and the library writes into it through p. With empty input &out[0] is still
      // valid, as it refers to the string's terminating zero.
      out.resize(in.size());
      unsigned char *p = reinterpret_cast<unsigned char *>(&out[0]);
      // The call's result is not looked at, which is why missing and short keys have to be caught
      // above. Encrypting and decrypting are the same operation here, so encrypt plays no part.
      FLAT(SoftRc4)(u8(in), len32(in), &p, key.str().c_str());
      return o->out.write(out);
    }
    if (o->keyFile.empty()) throw UsageError("--key-file is needed for " + o->alg);
    if (o->alg == "sm4") {
      // The library's SM4 key is exactly 16 bytes; it would refuse another
      // length only at the call, without a reason.
      if (key.size() != 16)
        throw Failure("the SM4 key of " + o->keyFile + " has " + std::to_string(key.size()) +
                      " bytes; an SM4 key has 16");
      BSymKey sym(BSYM_ALG_SM4, key.str());
      bool cbc = o->mode == "cbc";
      int m = cbc ? BSYM_MODE_CBC : BSYM_MODE_OFB8;
      // Zero and positive results are success. Only after a failure is the cause sought, first in
      // the length of the SM4_IV setting and then in the cipher text.
      if ((encrypt ? SEEncrypt(&sym, in, out, m) : SEDecrypt(&sym, in, out, m)) >= 0) return o->out.write(out);
      if (platform::setting("SM4_IV").size() != 16) throw Failure("SM4 failed: the SM4_IV setting is not 16 bytes");
      throw Failure(cbc && !encrypt ? "SM4-CBC decryption failed: the cipher text is not whole 16-byte blocks with "
                                      "valid padding (another key or IV, or altered)"
                                    : "SM4 failed");
    }
    // The parser's list of choices and the branches above leave only des and rc5 at this point.
    bool des = o->alg == "des";
    if (des && key.str().size() < 8) throw Failure("a DES key has at least 8 bytes");
    BSymKey sym(des ? BSYM_ALG_DES : BSYM_ALG_RC5, key.str());
    // The mode is fixed by the algorithm, OFB-8 for DES and CBC for RC5, which is why --mode was
    // refused for them at the start.
    int mode = des ? BSYM_MODE_OFB8 : BSYM_MODE_CBC;
    int r = encrypt ? SEEncrypt(&sym, in, out, mode) : SEDecrypt(&sym, in, out, mode);
    if (r < 0) throw Failure(des ? "DES failed (is the SYM_IV setting 8 bytes?)"
                                 : "RC5 failed (cipher text must be whole 8-byte blocks; SYM_IV 8 bytes)");
    o->out.write(out);
  });
}

// sign and verify: RSA with MD5 or SHA-1, SM2 with SM3 and a user identity.
struct SignOptions {
  // alg and digest stay empty when not given: loadKey fills in alg from the key, and check() fills
  // in digest from alg. key serves as the private or the public key file, depending on the
  // command.
  std::string alg, digest, id = BSM2_DEFAULT_ID, in = "-", key, sig;
  // Set by addTo(), which must run before check() uses it. It shows whether --id was typed, which
  // the default in id would hide.
  CLI::Option *idOpt = nullptr;

  void addTo(CLI::App *sub) {
    sub->add_option("--alg", alg, "rsa or sm2 (without it: the key's own)")->check(choices({"rsa", "sm2"}));
    sub->add_option("--digest", digest, "RSA: md5 or sha1 (the default); SM2: sm3 (the default)")
        ->check(choices({"md5", "sha1", "sm3"}));
    idOpt = sub->add_option("--id", id, "SM2 user identity, at most " + std::to_string(kMaxSm2Id) + " bytes")
                ->capture_default_str();
  }
  // The key, of the algorithm asked for or else its own; then the digest
  // code, after the options are checked against each other.
  std::unique_ptr<BKey> load(int type, int &digestCode) {
    // The key comes first because loadKey may have to set alg. With alg still empty, check() would
    // treat the key as RSA and choose sha1 for an SM2 key.
    std::unique_ptr<BKey> k = loadKey(key, type, alg);
    digestCode = check();
    return k;
  }
  // May run twice, once before any file is read and once from load(). The first run can fill in
  // digest, and the second then finds a matching value and leaves it alone. With alg "sm2" and no
  // digest it sets "sm3" and returns BDIGEST_SM3.
  int check() {
    bool sm2 = alg == "sm2";
    if (digest.empty()) digest = sm2 ? "sm3" : "sha1";
    // The two sides must agree, so this catches both mismatches: SM2 with md5 or sha1, and RSA
    // with sm3.
    if (sm2 != (digest == "sm3"))
      throw UsageError(sm2 ? "SM2 signs with --digest sm3" : "RSA signs with --digest md5 or sha1; sm3 is for --alg sm2");
    if (!sm2 && idOpt->count()) throw UsageError("--id is for SM2 signatures");
    if (sm2 && id.size() > kMaxSm2Id)
      throw UsageError("the SM2 user identity has at most " + std::to_string(kMaxSm2Id) + " bytes");
    // at() finds an entry, since the parser admits only the three names that are keys of kDigests.
    return kDigests.at(digest);
  }
};

void addSignVerify(CLI::App *crypto) {
  auto s = std::make_shared<SignOptions>();
  auto sOut = std::make_shared<Output>();
  auto *sign = crypto->add_subcommand("sign", "RSA signature (PKCS#1 v1.5) with MD5 or SHA-1, or SM2 signature with SM3");
  s->addTo(sign);
  sign->add_option("--private-key", s->key, "RSA or SM2 private key (PKCS#1, PKCS#8 or SEC1, DER or PEM)")->required();
  addInput(sign, s->in, "data to sign");
  sOut->addTo(sign, "the signature");
  sign->footer(example("  qlcrypt crypto sign --private-key priv.der -i order.xml -o order.sig\n"
                       "  qlcrypt crypto sign --alg sm2 --private-key sm2key.pem -i order.xml -o order.sig"));
  sign->callback([s, sOut] {
    if (!s->alg.empty()) s->check();  // a wrong command line before any file is read
    oneStandardInput({s->key, s->in});
    checkOutput(sOut->path);
    int digest = 0;
    // From here on s->alg is set, either by the user or from the key, and the choice of signing
    // call below depends on it.
    std::unique_ptr<BKey> key = s->load(BKEY_TYPE_PRIVATE, digest);
    std::string data = readInput(s->in);
    // The SM2 call takes the user identity in place of a digest code; a signature verifies only
    // with the same identity.
    std::string sig = s->alg == "sm2" ? SESM2Sign(key.get(), data, s->id) : SESign(key.get(), data, digest);
    // Signing reports failure by an empty string, so this test must come before anything is
    // written.
    if (sig.empty()) throw Failure("the key cannot sign");
    sOut->write(sig);
  });

  auto v = std::make_shared<SignOptions>();
  auto *verify = crypto->add_subcommand("verify", "check an RSA or SM2 signature (exit status 1 when it does not hold)");
  v->addTo(verify);
  verify->add_option("--public-key", v->key, "RSA or SM2 public key (PKCS#1, SubjectPublicKeyInfo or the SM2 point; DER or PEM)")
      ->required();
  addInput(verify, v->in, "signed data");
  verify->add_option("-s,--sig", v->sig, "signature file (raw bytes; SM2: the DER of r and s)")->required();
  verify->footer(example("  qlcrypt crypto verify --public-key pub.der -i order.xml -s order.sig\n"
                         "  qlcrypt crypto verify --alg sm2 --public-key sm2pub.pem -i order.xml -s order.sig"));
  verify->callback([v] {
    // Without --alg the options cannot be judged yet; load() does it once the key has told its
    // algorithm.
    if (!v->alg.empty()) v->check();
    // The signature file counts as well: key, data and signature are three paths, and only one can
    // be standard input.
    oneStandardInput({v->key, v->in, v->sig});
    int digest = 0;
    std::unique_ptr<BKey> key = v->load(BKEY_TYPE_PUBLIC, digest);
    std::string data = readInput(v->in), sig = readInput(v->sig);
    bool valid = v->alg == "sm2" ? SESM2Verify(key.get(), data, sig, v->id) : SEVerify(key.get(), data, sig, digest);
    // A signature that does not hold takes the same way out as an error, so a script can go by the
    // exit status.
    if (!valid) throw Failure("signature not valid");
    std::cout << "signature valid\n";
  });
}

// The digests of OpenSSL by the names it takes, for the help, the
// completion and "did you mean"; OpenSSL's other names are taken too.
const std::vector<std::string> kDigestNames{"md5",      "sha1",     "sha224",   "sha256",     "sha384",     "sha512",
                                            "sha512-224", "sha512-256", "sha3-224", "sha3-256", "sha3-384", "sha3-512",
                                            "shake128", "shake256", "sm3",      "blake2b512", "blake2s256", "ripemd160"};

using MdPtr = std::unique_ptr<EVP_MD, void (*)(EVP_MD *)>;

// Returns a digest that frees itself and is not null, so callers need no test of their own. The
// name is left to OpenSSL to judge, and kDigestNames serves only the message.
MdPtr fetchDigest(const std::string &name) {
  MdPtr md(EVP_MD_fetch(nullptr, name.c_str(), nullptr), &EVP_MD_free);
  if (!md)
    throw UsageError("--alg: OpenSSL has no digest \"" + name + "\" (" +
                     [] {
                       // The lambda is called on the spot inside the message, so the list is put
                       // together only when the name was not found.
                       std::string list;
                       for (const std::string &n : kDigestNames) list += (list.empty() ? "" : ", ") + n;
                       return list;
                     }() +
                     ")" + didYouMean(name, kDigestNames));
  return md;
}

// The digest of one file (or standard input), streamed.
std::string digestOf(const EVP_MD *md, const std::string &path) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A context that could not be allocated and a failed start end in the same error, and the short
  // circuit keeps a null context away from OpenSSL.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) throw Failure("the digest cannot be started");
  streamInput(path, "hashing", [&](const unsigned char *p, size_t n) {
    if (EVP_DigestUpdate(ctx.get(), p, n) != 1) throw Failure("the digest failed");
  });
  // The buffer has room for OpenSSL's largest digest and outLen tells how much was filled: 20
  // bytes for SHA-1, 32 for SHA-256.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned outLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1) throw Failure("the digest failed");
  return std::string(reinterpret_cast<char *>(out), outLen);
}

void addDigests(CLI::App *crypto) {
  // Shared by both commands below: digest uses files, hmac uses in and keyFile, and each has an
  // object of its own.
  struct O {
    std::string alg = "sha1", in = "-", keyFile;
    std::vector<std::string> files;
    Output out;
  };
  auto d = std::make_shared<O>();
  auto *digest = crypto->add_subcommand(
      "digest",
      "the digest of the input (hexadecimal unless told), by any digest OpenSSL has; of several files one line each, "
      "\"DIGEST  FILE\" as sha256sum prints it");
  std::string names;
  for (const std::string &n : kDigestNames) names += (names.empty() ? "" : ",") + n;
  // The names go into the type text and not into a check, so that a name outside the list still
  // reaches fetchDigest.
  digest->add_option("--alg", d->alg, "the digest: md5, sha1, sha256, sm3, ... (any name OpenSSL takes)")
      ->capture_default_str()
      ->type_name("TEXT:{" + names + "}");
  digest->add_option("-i,--in,files", d->files, "input files (\"-\": standard input; none: standard input)");
  d->out.addTo(digest, "the digest");
  auto *raw = digest->add_flag("--raw", "write the digest as raw bytes (one input only)");
  // The options are looked up by name, so they must already be registered; Output::addTo therefore
  // has to be called before this.
  raw->excludes("--hex")->excludes("--base64");
  digest->footer(example("  qlcrypt crypto digest --alg md5 -i statement.txt\n"
                         "  qlcrypt crypto digest --alg sha256 *.pdf"));
  digest->callback([d, raw] {
    // The digest is fetched before any input is opened, so an unknown name fails at once and the
    // same object then serves all the files.
    MdPtr md = fetchDigest(d->alg);
    std::vector<std::string> files = d->files.empty() ? std::vector<std::string>{"-"} : d->files;
    oneStandardInput(files);
    // A single input gives the bare digest without a file name. This is also the only case in
    // which raw bytes are allowed, since several raw digests could not be told apart by lines.
    if (files.size() == 1)
      return d->out.write(digestOf(md.get(), files[0]), raw->count() ? Encoding::Raw : Encoding::Hex);
    if (raw->count()) throw UsageError("--raw writes the digest of one input; give one file, or --hex or --base64");
    checkOutput(d->out.path);
    // One line a file; a file that cannot be read is told and the others
    // are still done, as sha256sum does; the exit status then is 1.
    std::string lines, failed;
    for (const std::string &f : files) {
      try {
        // digestOf() throws before anything is appended, so an unreadable file leaves no partial
        // line behind.
        lines += encode(digestOf(md.get(), f), d->out.encoding(Encoding::Hex));
        // The name goes in before the last character, which relies on encode() ending its text
        // with a newline: "ab12\n" becomes "ab12  f\n" for a file f.
        lines.insert(lines.size() - 1, "  " + f);
      } catch (const Failure &e) {
        std::cerr << "qlcrypt: " << e.what() << "\n";
        // Keeps the name of the first file that failed; later failures are only printed.
        failed = failed.empty() ? f : failed;
      }
    }
    // The digests that could be made are written before the error is thrown, so one bad file does
    // not cost the results of the others.
    writeOutput(d->out.path, lines);
    if (!failed.empty()) throw Failure("not every file was read (the first: " + failed + ")");
  });

  auto h = std::make_shared<O>();
  auto *hmac = crypto->add_subcommand("hmac", "HMAC-MD5, HMAC-SHA1 or HMAC-SM3 of the input (hexadecimal unless told)");
  hmac->add_option("--alg", h->alg, "md5, sha1 or sm3")->capture_default_str()->check(choices({"md5", "sha1", "sm3"}));
  hmac->add_option("--key-file", h->keyFile, "key, raw bytes")->required();
  addInput(hmac, h->in, "message");
  h->out.addTo(hmac, "the code");
  auto *hraw = hmac->add_flag("--raw", "write the code as raw bytes");
  hraw->excludes("--hex")->excludes("--base64");
  hmac->footer(example("  qlcrypt crypto hmac --alg sha1 --key-file mac.key -i message.txt"));
  hmac->callback([h, hraw] {
    // The key file and the message cannot both come from standard input.
    oneStandardInput({h->keyFile, h->in});
    platform::Secret key(readInput(h->keyFile));
    if (key.empty()) throw Failure("the HMAC key of " + h->keyFile + " is empty");
    // Streamed through OpenSSL, as the library computes it.
    std::unique_ptr<EVP_MAC, void (*)(EVP_MAC *)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    // If the fetch failed the context becomes null as well, so the single test before EVP_MAC_init
    // covers both.
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX *)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                               &EVP_MAC_CTX_free);
    char digestName[8];
    // The parameter constructor wants a char pointer that is not const, hence the copy into a
    // local array. The longest name, "SHA1", needs five of the eight bytes with its terminating
    // zero.
    std::snprintf(digestName, sizeof digestName, "%s", h->alg == "md5" ? "MD5" : h->alg == "sm3" ? "SM3" : "SHA1");
    // A length of 0 lets OpenSSL measure the string itself, and the end entry closes the list.
    // params refers to digestName without copying it, so the array must last until EVP_MAC_init
    // has read it.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.bytes(), key.size(), params) != 1) throw Failure("HMAC failed");
    streamInput(h->in, "hashing", [&](const unsigned char *p, size_t n) {
      if (EVP_MAC_update(ctx.get(), p, n) != 1) throw Failure("HMAC failed");
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLen = 0;
    if (EVP_MAC_final(ctx.get(), out, &outLen, sizeof out) != 1) throw Failure("HMAC failed");
    // The explicit length matters because the code may contain zero bytes. --raw cannot meet --hex
    // or --base64 here, as the parser excludes them.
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
    // secret2 may be empty when the option was left out; the other two are required by the parser.
    oneStandardInput({o->seedFile, o->secret1, o->secret2});
    // The label stands directly before the seed, with no separator or length: "master secret" and
    // a seed of 64 bytes make 77 bytes.
    std::string seed = o->label + readInput(o->seedFile);
    platform::Secret s1(readInput(o->secret1));
    platform::Secret s2(o->secret2.empty() ? std::string() : readInput(o->secret2));
    // The order of the two parts matters, because the secret is secret1 followed by secret2; an
    // empty second part is passed when no file was given.
    platform::Secret key(GENKEY(seed, s1.str(), s2.str()));
    // In hexadecimal, which is the default here, the 48 bytes come out as 96 digits.
    o->out.write(key.str(), Encoding::Hex);
  });
}

}  // namespace

void addCryptoCommands(CLI::App &app) {
  auto *crypto = app.add_subcommand("crypto", "software cryptography: RSA, SM2, DES, RC5, RC4, SM4, the digests of OpenSSL, HMAC");
  crypto->require_subcommand(1);
  crypto->footer(example("  qlcrypt crypto digest -i file\n  qlcrypt crypto genkey --public-out pub.der "
                         "--private-out priv.der"));
  addGenkey(crypto);
  // Called once for each direction. Each call makes its own options object, so encrypt and decrypt
  // share code but no values.
  addCipher(crypto, true);
  addCipher(crypto, false);
  addSignVerify(crypto);
  addDigests(crypto);
  addPrf(crypto);
}

}  // namespace cli
