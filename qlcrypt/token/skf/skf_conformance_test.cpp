// Conformance of an SKF module to GM/T 0016, checked with OpenSSL.
//
// It runs against the module that SKF_CONFORMANCE_MODULE names (a path; on
// Windows a DLL name or path), with the PINs of its first key's application
// in SKF_CONFORMANCE_USER_PIN and SKF_CONFORMANCE_ADMIN_PIN (and the
// application's name in SKF_CONFORMANCE_APPLICATION when it is not the
// first); without it, against the software module of the tests over a fresh
// store of two keys and a card reader with no key.
//
// On a maker's key it creates and deletes containers of its own, counts the
// user PIN down to its lock and unblocks it with the admin PIN (setting the
// same user PIN again), and enters a wrong admin PIN once.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/token/skf/internal/algorithms.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "qlcrypt/token/skf/internal/device_info.h"
#include "qlcrypt/token/skf/internal/name_list.h"
#include "qlcrypt/token/skf/internal/skf_module.h"
#include "testsupport/skf/soft_store.h"
#include "testsupport/temp_dir.h"

namespace token::skf {
namespace {

using crypto::PKey;
using crypto::PKeyCtx;
using Bytes = std::string;

// Both sides are wrapped in Code so that a mismatch prints in hex, and #call adds the text of the
// call to the message.
#define EXPECT_SAR(expected, call) EXPECT_EQ(Code{call}, Code{expected}) << #call
// The ASSERT form returns from the enclosing function, so it fits only functions that return void;
// helpers with a result use EXPECT_SAR.
#define ASSERT_SAR(expected, call) ASSERT_EQ(Code{call}, Code{expected}) << #call

// A result code, printed in hex.
struct Code {
  SKF_ULONG v;
  bool operator==(const Code &o) const { return v == o.v; }
  bool operator!=(const Code &o) const { return v != o.v; }
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Code.
void PrintTo(const Code &c, std::ostream *os) { *os << "0x" << std::hex << c.v; }

// The signer identity that is hashed into Z. The test's own digest and verifySm2 must use the same
// 16 bytes, or OpenSSL would compute another e than the one that was signed.
const char kDefaultId[] = "1234567812345678";

std::string env(const char *name, const char *fallback) {
  return platform::environmentVariable(name).value_or(fallback);
}

Bytes randomBytes(size_t n) {
  Bytes b(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char *>(&b[0]), static_cast<int>(n));
  return b;
}
const unsigned char *u(const Bytes &b) { return reinterpret_cast<const unsigned char *>(b.data()); }
// The writable overload serves output buffers. A const string picks the other one, whose result
// needs a const_cast where an SKF function takes a plain SKF_BYTE pointer.
unsigned char *u(Bytes &b) { return reinterpret_cast<unsigned char *>(&b[0]); }
// Reads two digits per byte, so "3031" gives the bytes 0x30 and 0x31; an odd last digit is
// dropped. h[i] is tested before h[i + 1], which keeps the loop from reading past the NUL.
Bytes hex(const char *h) {
  Bytes out;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(h + i, 2), nullptr, 16));
  return out;
}
Bytes sm3(const Bytes &data) {
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sm3(), nullptr);
  return Bytes(reinterpret_cast<char *>(md), len);
}

// Z of GM/T 0003 computed here from the curve's published parameters and
// the public key's coordinates as the blob gives them.
Bytes zOf(const ECCPUBLICKEYBLOB &pub, const Bytes &id) {
  // The identity's length goes in as bits, in two bytes with the high one first: 16 bytes are 128
  // bits, so 0x00 0x80. The order of the parts that follow is fixed by the definition of Z, and a
  // swap would change each signature check built on it.
  const unsigned bits = static_cast<unsigned>(id.size() * 8);
  Bytes in;
  in += static_cast<char>(bits >> 8);
  in += static_cast<char>(bits & 0xFF);
  in += id;
  in += hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
  in += hex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
  in += hex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7");
  in += hex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
  in += Bytes(reinterpret_cast<const char *>(pub.XCoordinate + 32), 32);
  in += Bytes(reinterpret_cast<const char *>(pub.YCoordinate + 32), 32);
  return sm3(in);
}

// The SM2 key of a blob, built here with OpenSSL from the right-aligned coordinates.
PKey sm2KeyOf(const ECCPUBLICKEYBLOB &pub) {
  // An uncompressed point: the marker 4, then 32 bytes of X and 32 of Y. The blob's coordinate
  // fields are 64 bytes wide, so a 256-bit value starts at offset 32.
  unsigned char point[65] = {4};
  std::memcpy(point + 1, pub.XCoordinate + 32, 32);
  std::memcpy(point + 33, pub.YCoordinate + 32, 32);
  char group[] = "SM2";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", group, 0),
                         OSSL_PARAM_construct_octet_string("pub", point, sizeof point), OSSL_PARAM_construct_end()};
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY *k = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  // k stays null when OpenSSL refuses the point, and the function then returns an empty PKey,
  // which a caller has to test for.
  EVP_PKEY_fromdata(ctx.get(), &k, EVP_PKEY_PUBLIC_KEY, params);
  return PKey(k);
}

// The signature blob as the DER OpenSSL verifies.
Bytes derOf(const ECCSIGNATUREBLOB &sig) {
  ECDSA_SIG *s = ECDSA_SIG_new();
  // set0 hands both numbers over to s, so freeing s frees them too. As with the public key, the
  // values of r and s are the last 32 bytes of their fields.
  ECDSA_SIG_set0(s, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
  Bytes der = crypto::derOf(s, i2d_ECDSA_SIG);
  ECDSA_SIG_free(s);
  return der;
}

// Takes the message itself, not e: OpenSSL computes Z and the digest on its own, which makes this
// a check independent of zOf.
bool verifySm2(EVP_PKEY *key, const Bytes &msg, const Bytes &der) {
  crypto::MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  // The identity has to be set after the init and before the message goes in, because Z is hashed
  // ahead of it. pctx belongs to md and must not be freed here.
  return EVP_DigestVerifyInit(md.get(), &pctx, EVP_sm3(), nullptr, key) == 1 &&
         EVP_PKEY_CTX_set1_id(pctx, kDefaultId, 16) > 0 &&
         EVP_DigestVerify(md.get(), u(der), der.size(), u(msg), msg.size()) == 1;
}

Bytes sm4(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv, const Bytes &in, bool pad) {
  crypto::CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Padding adds up to a whole block, hence the 16 spare bytes: 49 bytes in become 64 out. Without
  // padding the input must be a multiple of 16.
  Bytes out(in.size() + 16, '\0');
  int n = 0, m = 0;
  // An empty iv stands for ECB, which takes none.
  EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, u(key), iv.empty() ? nullptr : u(iv));
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad);
  EVP_EncryptUpdate(ctx.get(), u(out), &n, u(in), static_cast<int>(in.size()));
  EVP_EncryptFinal_ex(ctx.get(), u(out) + n, &m);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

Bytes rsaEncrypt(EVP_PKEY *key, const Bytes &in) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // len goes in as the room in out and comes back as the length written, 256 for a 2048-bit key;
  // 512 bytes leave room for keys of up to 4096 bits.
  size_t len = 512;
  Bytes out(len, '\0');
  EVP_PKEY_encrypt_init(ctx.get());
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  if (EVP_PKEY_encrypt(ctx.get(), u(out), &len, u(in), in.size()) != 1) return Bytes();
  out.resize(len);
  return out;
}

// The module is loaded once for the whole suite, while each test gets its own connection and
// application handle. Containers made through newContainer are noted in created_ and deleted when
// the test ends, so a test needs no clean-up of its own for them.
class SkfConformance : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto given = platform::environmentVariable("SKF_CONFORMANCE_MODULE");
    // Records that the tests run over their own store. Checks on exact names, serial numbers and a
    // complete function table apply only then, since a given module's contents are not known here.
    ours_ = !given;
    if (ours_) {
      store_ = new testing_support::TempDir;
      platform::setEnvironmentVariable("SKFSOFT_DIR", store_->path());
      skfsoft::DeviceSpec first{"reader0", "SKF0001"}, second{"reader1", "SKF0002"};
      first.apps[0].iterations = second.apps[0].iterations = 64;
      second.table0006 = true;
      ASSERT_TRUE(skfsoft::createDevice(store_->path(), first));
      ASSERT_TRUE(skfsoft::createDevice(store_->path(), second));
      // This reader has to appear when all devices are listed and stay out of the list of present
      // ones.
      ASSERT_TRUE(skfsoft::createReader(store_->path(), "empty"));
    }
    std::string error;
    // Released into a plain static pointer, so TearDownTestSuite has to delete it.
    module_ = SkfModule::load(given.value_or(SKFSOFT_MODULE_FILE), error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    // The module goes before the store, whose directory it works on.
    delete module_;
    module_ = nullptr;
    delete store_;
    store_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    userPin_ = env("SKF_CONFORMANCE_USER_PIN", "123456");
    adminPin_ = env("SKF_CONFORMANCE_ADMIN_PIN", "12345678");
    // The first device in the list is the one under test, so with several keys plugged in their
    // order decides which one the tests change.
    const auto devices = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumDev(SKF_TRUE, b, n); });
    ASSERT_FALSE(devices.empty()) << "no key in any reader";
    ASSERT_SAR(SAR_OK, f().SKF_ConnectDev(const_cast<char *>(devices[0].c_str()), &dev_));
    const auto apps = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumApplication(dev_, b, n); });
    ASSERT_FALSE(apps.empty()) << "no application on the key";
    // The first application serves as the fallback; env copies the name, so the pointer into apps
    // need not last.
    appName_ = env("SKF_CONFORMANCE_APPLICATION", apps[0].c_str());
    ASSERT_SAR(SAR_OK, f().SKF_OpenApplication(dev_, const_cast<char *>(appName_.c_str()), &app_));
  }

  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so each handle may still be
    // null.
    if (app_) {
      SKF_ULONG retry = 0;
      // Logs in again before deleting, because a test may have cleared the login or changed its
      // state. The result is not checked: the clean-up goes on as far as it can.
      f().SKF_VerifyPIN(app_, USER_TYPE, const_cast<char *>(userPin_.c_str()), &retry);
      for (const auto &name : created_) f().SKF_DeleteContainer(app_, const_cast<char *>(name.c_str()));
      f().SKF_CloseApplication(app_);
    }
    if (dev_) f().SKF_DisConnectDev(dev_);
  }

  static const SkfFunctions &f() { return module_->fn(); }

  // A name list through the length query, checked for the convention.
  std::vector<std::string> list(const std::function<SKF_ULONG(char *, SKF_ULONG *)> &call) {
    SKF_ULONG n = 0;
    EXPECT_SAR(SAR_OK, call(nullptr, &n));
    // One byte more than the reported length, filled with a marker. For the single name "a" the
    // list is "a", NUL, NUL, so n is 3 and buf[3] must still hold 0x7f after the call; a module
    // that writes past its own length overwrites it.
    std::string buf(n + 1, '\x7f');
    SKF_ULONG got = n;
    EXPECT_SAR(SAR_OK, call(&buf[0], &got));
    // The second call may report less than the query did, but not more.
    EXPECT_LE(got, n);
    EXPECT_EQ(buf[n], '\x7f') << "the list ran past the length it gave";
    // Parsed over got bytes, the length actually written, so marker bytes after it cannot be taken
    // for names.
    auto names = parseNameList(buf.data(), got);
    EXPECT_TRUE(names) << "the list does not end within its length";
    return names.value_or(std::vector<std::string>{});
  }

  // A failed login ends only this function, not the test that called it. The tries go to retry_,
  // where the PIN test reads them.
  void login() { ASSERT_SAR(SAR_OK, f().SKF_VerifyPIN(app_, USER_TYPE, const_cast<char *>(userPin_.c_str()), &retry_)); }

  // A fresh container, logged in, deleted again at the end.
  SKF_HCONTAINER newContainer() {
    login();
    // The running number keeps names apart within a test, and four random hex digits keep them
    // apart from containers already on a real key, for example "conformance-0-3fa0".
    std::string name = "conformance-" + std::to_string(created_.size()) + "-";
    for (unsigned char c : randomBytes(4)) name += "0123456789abcdef"[c & 15];
    SKF_HCONTAINER con = nullptr;
    EXPECT_SAR(SAR_OK, f().SKF_CreateContainer(app_, &name[0], &con));
    // Noted even if the creation failed, since EXPECT_SAR does not stop; TearDown ignores the
    // result of deleting a name that is not there.
    created_.push_back(name);
    return con;
  }

  ECCPUBLICKEYBLOB exportEcc(SKF_HCONTAINER con, bool sign) {
    ECCPUBLICKEYBLOB pub{};
    SKF_ULONG n = 0;
    EXPECT_SAR(SAR_OK, f().SKF_ExportPublicKey(con, sign, nullptr, &n));
    EXPECT_EQ(n, sizeof pub);
    // The short length has its own variable, because the module may write to it; n keeps the true
    // size for the call after.
    SKF_ULONG shortLen = n - 1;
    EXPECT_SAR(SAR_BUFFER_TOO_SMALL, f().SKF_ExportPublicKey(con, sign, reinterpret_cast<SKF_BYTE *>(&pub), &shortLen));
    EXPECT_SAR(SAR_OK, f().SKF_ExportPublicKey(con, sign, reinterpret_cast<SKF_BYTE *>(&pub), &n));
    return pub;
  }

  // Opens wrapped (an SM4 key for the container's encryption key) and
  // decrypts content with it, one call and piecewise.
  void checkSessionKey(SKF_HCONTAINER con, SKF_ULONG alg, const Bytes &wrapped, const Bytes &key) {
    SKF_HANDLE h = nullptr;
    ASSERT_SAR(SAR_OK, f().SKF_ImportSessionKey(con, alg, const_cast<SKF_BYTE *>(u(wrapped)),
                                                 static_cast<SKF_ULONG>(wrapped.size()), &h));
    const Bytes plain = "the content of an envelope, longer than one block";
    BLOCKCIPHERPARAM param{};
    const Bytes iv = randomBytes(16);
    // The same steps run for CBC and ECB; for ECB the IV is neither put into param nor given to
    // sm4.
    const bool cbc = alg == SGD_SM4_CBC;
    if (cbc) {
      std::memcpy(param.IV, iv.data(), 16);
      param.IVLen = 16;
    }
    param.PaddingType = SKF_PKCS5_PADDING;
    const Bytes cipher = sm4(cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), key, cbc ? iv : Bytes(), plain, true);
    ASSERT_SAR(SAR_OK, f().SKF_DecryptInit(h, param));
    // Three calls on one DecryptInit: a length query, one with too little room and the real one.
    // Neither of the first two may use up the operation, or the third would fail.
    SKF_ULONG n = 0;
    ASSERT_SAR(SAR_OK, f().SKF_Decrypt(h, const_cast<SKF_BYTE *>(u(cipher)), static_cast<SKF_ULONG>(cipher.size()),
                                      nullptr, &n));
    // The query may answer with an upper bound, such as the 64 bytes of cipher text for 49 of
    // plain text, since the padding is not known before decryption.
    EXPECT_GE(n, plain.size());
    SKF_ULONG one = 1;
    Bytes out(n, '\0');
    EXPECT_SAR(SAR_BUFFER_TOO_SMALL, f().SKF_Decrypt(h, const_cast<SKF_BYTE *>(u(cipher)),
                                                    static_cast<SKF_ULONG>(cipher.size()), u(out), &one));
    ASSERT_SAR(SAR_OK, f().SKF_Decrypt(h, const_cast<SKF_BYTE *>(u(cipher)), static_cast<SKF_ULONG>(cipher.size()),
                                      u(out), &n));
    // By now n is the exact length without the padding.
    EXPECT_EQ(out.substr(0, n), plain);

    // The module's own encryption, where it has one, gives the same cipher.
    if (f().SKF_EncryptInit && f().SKF_Encrypt) {
      param.PaddingType = SKF_PKCS5_PADDING;
      ASSERT_SAR(SAR_OK, f().SKF_EncryptInit(h, param));
      Bytes mine(plain.size() + 16, '\0');
      SKF_ULONG len = static_cast<SKF_ULONG>(mine.size());
      ASSERT_SAR(SAR_OK, f().SKF_Encrypt(h, const_cast<SKF_BYTE *>(u(plain)), static_cast<SKF_ULONG>(plain.size()),
                                        u(mine), &len));
      EXPECT_EQ(mine.substr(0, len), cipher);
    }

    // Piecewise, without padding.
    const Bytes block = plain.substr(0, 48);
    const Bytes raw = sm4(cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), key, cbc ? iv : Bytes(), block, false);
    param.PaddingType = SKF_NO_PADDING;
    ASSERT_SAR(SAR_OK, f().SKF_DecryptInit(h, param));
    Bytes joined;
    // Pieces of 20, 20 and 8 bytes do not fall on block borders, so the module has to hold back
    // the rest of a block between calls. After the first piece, for instance, it can decrypt 16
    // bytes at most and must keep 4.
    for (size_t at = 0; at < raw.size(); at += 20) {
      const Bytes piece = raw.substr(at, 20);
      Bytes part(64, '\0');
      SKF_ULONG len = static_cast<SKF_ULONG>(part.size());
      ASSERT_SAR(SAR_OK, f().SKF_DecryptUpdate(h, const_cast<SKF_BYTE *>(u(piece)),
                                              static_cast<SKF_ULONG>(piece.size()), u(part), &len));
      joined += part.substr(0, len);
    }
    // Whatever DecryptUpdate held back comes out here; only the joined result is checked, because
    // a module may choose how much each call returns.
    Bytes last(32, '\0');
    SKF_ULONG len = static_cast<SKF_ULONG>(last.size());
    ASSERT_SAR(SAR_OK, f().SKF_DecryptFinal(h, u(last), &len));
    joined += last.substr(0, len);
    EXPECT_EQ(joined, block);
    EXPECT_SAR(SAR_OK, f().SKF_CloseHandle(h));
  }

  // These statics are shared by the suite, as SetUpTestSuite runs without a test object; the
  // members after them are new for each test.
  static bool ours_;
  static SkfModule *module_;
  static testing_support::TempDir *store_;
  std::string userPin_, adminPin_, appName_;
  SKF_DEVHANDLE dev_ = nullptr;
  SKF_HAPPLICATION app_ = nullptr;
  SKF_ULONG retry_ = 0;
  std::vector<std::string> created_;
};

bool SkfConformance::ours_ = false;
SkfModule *SkfConformance::module_ = nullptr;
testing_support::TempDir *SkfConformance::store_ = nullptr;

TEST_F(SkfConformance, ModuleHasTheFunctions) {
  // exportName gives an empty string for a function that was not found, so each missing one is
  // named in its own failure.
  for (const char *name : {"SKF_EnumDev", "SKF_ConnectDev", "SKF_GetDevInfo", "SKF_OpenApplication", "SKF_VerifyPIN",
                           "SKF_GetPINInfo", "SKF_ChangePIN", "SKF_EnumContainer", "SKF_OpenContainer",
                           "SKF_ExportPublicKey", "SKF_ExportCertificate", "SKF_ECCSignData", "SKF_RSASignData",
                           "SKF_ImportSessionKey", "SKF_DecryptInit", "SKF_Decrypt"})
    EXPECT_NE(module_->exportName(name), "") << name << " is missing";
  // A given module may lack other functions, but the software module must have them all.
  if (ours_) {
    EXPECT_TRUE(module_->missing().empty());
  }
}

TEST_F(SkfConformance, DevicesEnumerateWithTheirSerialNumbers) {
  const auto present = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumDev(SKF_TRUE, b, n); });
  const auto all = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumDev(SKF_FALSE, b, n); });
  // Present devices must be a subset of all devices; the reverse need not hold, since a reader can
  // be empty.
  for (const auto &d : present) EXPECT_NE(std::find(all.begin(), all.end(), d), all.end()) << d;

  SKF_ULONG need = 0;
  ASSERT_SAR(SAR_OK, f().SKF_EnumDev(SKF_TRUE, nullptr, &need));
  std::string small(need, '\0');
  // One byte too few has to be refused, and the length must come back as the one needed, so that a
  // caller can allocate and try again.
  SKF_ULONG shortLen = need - 1;
  EXPECT_SAR(SAR_BUFFER_TOO_SMALL, f().SKF_EnumDev(SKF_TRUE, &small[0], &shortLen));
  EXPECT_EQ(shortLen, need);

  std::set<std::string> serials;
  for (const auto &name : present) {
    SKF_DEVHANDLE h = nullptr;
    ASSERT_SAR(SAR_OK, f().SKF_ConnectDev(const_cast<char *>(name.c_str()), &h));
    // The buffer is larger than DEVINFO and starts zeroed, so a nonzero byte behind the structure
    // shows that the module wrote too far.
    DevInfoBuffer info{};
    ASSERT_SAR(SAR_OK, f().SKF_GetDevInfo(h, &info.info));
    EXPECT_TRUE(std::all_of(info.bytes + sizeof(DEVINFO), info.bytes + sizeof info.bytes, [](unsigned char c) { return !c; }))
        << "GetDevInfo wrote past DEVINFO";
    const DeviceInfo d = readDeviceInfo(info);
    EXPECT_FALSE(d.serial.empty()) << name;
    EXPECT_TRUE(capsHaveSm2(d.algAsymCap) || capsHaveRsa(d.algAsymCap)) << name;
    // insert reports false for a value already in the set. Serial numbers must differ because
    // SkfSession::open finds a key by its serial number alone.
    EXPECT_TRUE(serials.insert(d.serial).second) << "serial number " << d.serial << " twice";
    Bytes a(16, '\0'), b(16, '\0');
    EXPECT_SAR(SAR_OK, f().SKF_GenRandom(h, u(a), 16));
    EXPECT_SAR(SAR_OK, f().SKF_GenRandom(h, u(b), 16));
    // Two equal 16-byte draws are as good as impossible with a working generator.
    EXPECT_NE(a, b);
    EXPECT_SAR(SAR_OK, f().SKF_DisConnectDev(h));
  }
  if (ours_) {
    EXPECT_EQ(present, (std::vector<std::string>{"reader0", "reader1"}));
    // The empty reader shows up in this list alone.
    EXPECT_EQ(all, (std::vector<std::string>{"empty", "reader0", "reader1"}));
    EXPECT_EQ(serials, (std::set<std::string>{"SKF0001", "SKF0002"}));
    SKF_DEVHANDLE h = nullptr;
    char empty[] = "empty";
    // An empty reader can be listed but not connected to, while its state can be asked by name
    // without a connection.
    EXPECT_SAR(SAR_DEVICE_REMOVED, f().SKF_ConnectDev(empty, &h));
    SKF_ULONG state = 9;
    EXPECT_SAR(SAR_OK, f().SKF_GetDevState(empty, &state));
    EXPECT_EQ(state, DEV_ABSENT_STATE);
  }
}

TEST_F(SkfConformance, ContainersAreListedOpenedAndTyped) {
  const auto before = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumContainer(app_, b, n); });
  SKF_HCONTAINER con = newContainer();
  const auto after = list([&](char *b, SKF_ULONG *n) { return f().SKF_EnumContainer(app_, b, n); });
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), created_.back()), after.end());
  // Starts as a value other than CONTAINER_TYPE_NONE, so the check proves that the module wrote
  // the type.
  SKF_ULONG type = 9;
  EXPECT_SAR(SAR_OK, f().SKF_GetContainerType(con, &type));
  EXPECT_EQ(type, CONTAINER_TYPE_NONE);
  SKF_HCONTAINER again = nullptr;
  // Which code refuses a duplicate is left open; only success would be wrong.
  EXPECT_NE(Code{f().SKF_CreateContainer(app_, &created_.back()[0], &again)}, Code{SAR_OK}) << "created twice";
  // Opened a second time while con is still open; closing the second handle must leave the first
  // one usable, as the last line checks.
  EXPECT_SAR(SAR_OK, f().SKF_OpenContainer(app_, &created_.back()[0], &again));
  EXPECT_SAR(SAR_OK, f().SKF_CloseContainer(again));
  char missing[] = "no such container here";
  EXPECT_NE(Code{f().SKF_OpenContainer(app_, missing, &again)}, Code{SAR_OK});
  EXPECT_SAR(SAR_OK, f().SKF_CloseContainer(con));
}

TEST_F(SkfConformance, PinRetriesCountDownLockAndUnblock) {
  // A right PIN first, so that the count starts from its maximum whatever happened before.
  login();
  SKF_ULONG max = 0, remaining = 0;
  SKF_BOOL isDefault = 0;
  ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, USER_TYPE, &max, &remaining, &isDefault));
  // With a single try the loop below would not run at all.
  ASSERT_GT(max, 1u);
  EXPECT_EQ(remaining, max);
  char wrong[] = "000000000";
  // With max 3, left runs 2, 1. At 2 a wrong PIN leaves 2 tries, the right one restores 3, and
  // another wrong one brings back 2, so that the next round finds 1. The loop stops with one try
  // left, and the wrong PIN after it locks.
  for (SKF_ULONG left = max - 1; left > 0; --left) {
    SKF_ULONG retry = 99;
    EXPECT_SAR(SAR_PIN_INCORRECT, f().SKF_VerifyPIN(app_, USER_TYPE, wrong, &retry));
    EXPECT_EQ(retry, left);
    ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, USER_TYPE, &max, &remaining, &isDefault));
    EXPECT_EQ(remaining, left);
    if (left == max - 1) {
      // A right PIN resets the count.
      login();
      EXPECT_EQ(retry_, max);
      // Spends again the try that the login gave back; without it the next round's count would be
      // one too high.
      EXPECT_SAR(SAR_PIN_INCORRECT, f().SKF_VerifyPIN(app_, USER_TYPE, wrong, &retry));
    }
  }
  SKF_ULONG retry = 99;
  EXPECT_SAR(SAR_PIN_LOCKED, f().SKF_VerifyPIN(app_, USER_TYPE, wrong, &retry));
  EXPECT_EQ(retry, 0u);
  // Once locked, the right PIN must be refused as well.
  EXPECT_SAR(SAR_PIN_LOCKED, f().SKF_VerifyPIN(app_, USER_TYPE, &userPin_[0], &retry));

  // The admin PIN unblocks it; a wrong one counts down the admin's tries.
  SKF_ULONG adminMax = 0, adminLeft = 0;
  ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, ADMIN_TYPE, &adminMax, &adminLeft, &isDefault));
  // The first PIN is the admin's, the second the new user PIN. After a refusal retry holds the
  // admin's remaining tries, one fewer than GetPINInfo reported before.
  EXPECT_NE(Code{f().SKF_UnblockPIN(app_, wrong, &userPin_[0], &retry)}, Code{SAR_OK});
  EXPECT_EQ(retry, adminLeft - 1);
  // Sets the same user PIN again, so that this test and the ones after it can still log in; a
  // success also has to restore the admin's count.
  ASSERT_SAR(SAR_OK, f().SKF_UnblockPIN(app_, &adminPin_[0], &userPin_[0], &retry));
  ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, ADMIN_TYPE, &adminMax, &adminLeft, &isDefault));
  EXPECT_EQ(adminLeft, adminMax);
  login();
  ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, USER_TYPE, &max, &remaining, &isDefault));
  EXPECT_EQ(remaining, max);
}

TEST_F(SkfConformance, PinChanges) {
  // The new PIN must differ from the current one, or the check that the old PIN is refused could
  // not hold.
  std::string other = userPin_ == "654321" ? "123456" : "654321";
  SKF_ULONG retry = 0;
  ASSERT_SAR(SAR_OK, f().SKF_ChangePIN(app_, USER_TYPE, &userPin_[0], &other[0], &retry));
  SKF_BOOL isDefault = 1;
  SKF_ULONG max = 0, remaining = 0;
  ASSERT_SAR(SAR_OK, f().SKF_GetPINInfo(app_, USER_TYPE, &max, &remaining, &isDefault));
  EXPECT_FALSE(isDefault);
  EXPECT_SAR(SAR_PIN_INCORRECT, f().SKF_VerifyPIN(app_, USER_TYPE, &userPin_[0], &retry));
  EXPECT_SAR(SAR_OK, f().SKF_VerifyPIN(app_, USER_TYPE, &other[0], &retry));
  // Puts the original PIN back, which TearDown and the other tests log in with.
  ASSERT_SAR(SAR_OK, f().SKF_ChangePIN(app_, USER_TYPE, &other[0], &userPin_[0], &retry));
  login();
}

TEST_F(SkfConformance, Sm2SignaturesVerifyWithOpenSsl) {
  SKF_HCONTAINER con = newContainer();
  ECCPUBLICKEYBLOB generated{};
  ASSERT_SAR(SAR_OK, f().SKF_GenECCKeyPair(con, SGD_SM2_1, &generated));
  SKF_ULONG type = 0;
  EXPECT_SAR(SAR_OK, f().SKF_GetContainerType(con, &type));
  EXPECT_EQ(type, CONTAINER_TYPE_ECC);
  const ECCPUBLICKEYBLOB pub = exportEcc(con, true);
  // The exported key must equal the generated one over the whole blob, unused bytes included.
  EXPECT_EQ(std::memcmp(&pub, &generated, sizeof pub), 0);
  EXPECT_EQ(pub.BitLen, 256u);
  // A 256-bit value in a 64-byte field leaves the first 32 bytes zero; the conversions here read
  // only the last 32.
  const unsigned char zero[32] = {};
  EXPECT_EQ(std::memcmp(pub.XCoordinate, zero, 32), 0) << "X is not right-aligned";
  EXPECT_EQ(std::memcmp(pub.YCoordinate, zero, 32), 0) << "Y is not right-aligned";
  PKey key = sm2KeyOf(pub);
  ASSERT_TRUE(key) << "the public key is not on the curve";

  const Bytes msg = "payment order 42: CNY 1000.00";
  // SKF_ECCSignData signs the 32 bytes it is given without hashing, so the caller has to compute
  // e, the SM3 of Z followed by the message.
  Bytes e = sm3(zOf(pub, kDefaultId) + msg);
  ECCSIGNATUREBLOB sig{};
  ASSERT_SAR(SAR_OK, f().SKF_ECCSignData(con, u(e), 32, &sig));
  EXPECT_EQ(std::memcmp(sig.r, zero, 32), 0);
  EXPECT_EQ(std::memcmp(sig.s, zero, 32), 0);
  EXPECT_TRUE(verifySm2(key.get(), msg, derOf(sig)));

  // The module's own digest with the public key and identity gives the same e.
  SKF_HANDLE hash = nullptr;
  // A copy, because pub is const and the call takes a writable pointer.
  ECCPUBLICKEYBLOB forDigest = pub;
  unsigned char id[] = "1234567812345678";
  ASSERT_SAR(SAR_OK, f().SKF_DigestInit(dev_, SGD_SM3, &forDigest, id, 16, &hash));
  SKF_ULONG n = 0;
  // A query for the length must not finish the digest, since the same handle then has to deliver
  // it.
  EXPECT_SAR(SAR_OK, f().SKF_Digest(hash, const_cast<SKF_BYTE *>(u(msg)), static_cast<SKF_ULONG>(msg.size()), nullptr, &n));
  EXPECT_EQ(n, 32u);
  Bytes digest(32, '\0');
  EXPECT_SAR(SAR_OK, f().SKF_Digest(hash, const_cast<SKF_BYTE *>(u(msg)), static_cast<SKF_ULONG>(msg.size()), u(digest), &n));
  EXPECT_EQ(digest, e);
  EXPECT_SAR(SAR_OK, f().SKF_CloseHandle(hash));

  if (f().SKF_ExtECCVerify) {
    EXPECT_SAR(SAR_OK, f().SKF_ExtECCVerify(dev_, &forDigest, u(e), 32, &sig));
    // One flipped bit has to make the verification fail, which shows that it really looks at the
    // digest.
    e[0] ^= 1;
    EXPECT_NE(Code{f().SKF_ExtECCVerify(dev_, &forDigest, u(e), 32, &sig)}, Code{SAR_OK});
  }

  // Signing needs the user's login.
  ASSERT_SAR(SAR_OK, f().SKF_CloseContainer(con));
  // Clears the login. The container is then opened anew, so that a refusal to sign comes from the
  // missing login and not from a closed handle. e still has its flipped bit, which does not matter
  // here.
  ASSERT_SAR(SAR_OK, f().SKF_ClearSecureState(app_));
  ASSERT_SAR(SAR_OK, f().SKF_OpenContainer(app_, &created_.back()[0], &con));
  EXPECT_NE(Code{f().SKF_ECCSignData(con, u(e), 32, &sig)}, Code{SAR_OK});
}

TEST_F(SkfConformance, Sm2KeyPairImportAndSessionKeys) {
  SKF_HCONTAINER con = newContainer();
  ECCPUBLICKEYBLOB signPub{};
  // The signing pair has to exist first: the envelope around the encryption pair is encrypted to
  // its public key, and the module opens it with the private key in the container.
  ASSERT_SAR(SAR_OK, f().SKF_GenECCKeyPair(con, SGD_SM2_1, &signPub));
  PKey pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  PKey sign = sm2KeyOf(signPub);
  Bytes blob = envelopedKeyBlob(pair.get(), sign.get());
  ASSERT_FALSE(blob.empty());
  ASSERT_SAR(SAR_OK, f().SKF_ImportECCKeyPair(con, reinterpret_cast<ENVELOPEDKEYBLOB *>(u(blob))));
  // false selects the encryption key; it must be the public half of the pair made here, not the
  // signing key.
  const ECCPUBLICKEYBLOB encPub = exportEcc(con, false);
  ECCPUBLICKEYBLOB expected{};
  ASSERT_TRUE(eccPublicBlob(pair.get(), expected));
  EXPECT_EQ(std::memcmp(&encPub, &expected, sizeof expected), 0);

  // A session key SM2-encrypted to the encryption key, in C1 C3 C2 order.
  const Bytes key = randomBytes(16);
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.get(), nullptr));
  // The first call gives an upper bound, because the integers in the DER vary in length; the
  // second sets len to the real size, and der is cut to it.
  size_t len = 0;
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, u(key), key.size()), 1);
  Bytes der(len, '\0');
  ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), u(der), &len, u(key), key.size()), 1);
  der.resize(len);
  // Rebuilds OpenSSL's DER as an ECCCIPHERBLOB, the form that SKF_ImportSessionKey takes for SM2.
  const Bytes wrapped = cipherBlob(der);
  ASSERT_FALSE(wrapped.empty());
  checkSessionKey(con, SGD_SM4_CBC, wrapped, key);
  checkSessionKey(con, SGD_SM4_ECB, wrapped, key);

  // A damaged cipher, or one whose length runs past the bytes given, is refused.
  SKF_HANDLE h = nullptr;
  Bytes bad = wrapped;
  // The hash lets the module notice a wrong decryption, so one changed bit in it must lead to a
  // refusal.
  bad[offsetof(ECCCIPHERBLOB, HASH)] ^= 1;
  EXPECT_NE(Code{f().SKF_ImportSessionKey(con, SGD_SM4_ECB, u(bad), static_cast<SKF_ULONG>(bad.size()), &h)},
            Code{SAR_OK});
  // The blob is intact, but the size given is one byte short of the length it states inside.
  EXPECT_NE(Code{f().SKF_ImportSessionKey(con, SGD_SM4_ECB, const_cast<SKF_BYTE *>(u(wrapped)),
                                          static_cast<SKF_ULONG>(wrapped.size() - 1), &h)},
            Code{SAR_OK});
}

TEST_F(SkfConformance, RsaContainersSignAndImport) {
  SKF_HCONTAINER con = newContainer();
  RSAPUBLICKEYBLOB generated{};
  ASSERT_SAR(SAR_OK, f().SKF_GenRSAKeyPair(con, 2048, &generated));
  EXPECT_EQ(generated.BitLen, 2048u);
  SKF_ULONG type = 0;
  EXPECT_SAR(SAR_OK, f().SKF_GetContainerType(con, &type));
  EXPECT_EQ(type, CONTAINER_TYPE_RSA);
  RSAPUBLICKEYBLOB pub{};
  SKF_ULONG n = 0;
  ASSERT_SAR(SAR_OK, f().SKF_ExportPublicKey(con, SKF_TRUE, nullptr, &n));
  // The length is that of the whole fixed-size structure, not of a 2048-bit modulus.
  EXPECT_EQ(n, sizeof pub);
  ASSERT_SAR(SAR_OK, f().SKF_ExportPublicKey(con, SKF_TRUE, reinterpret_cast<SKF_BYTE *>(&pub), &n));
  PKey key(keyFromRsaPublicBlob(pub));
  ASSERT_TRUE(key);

  // PKCS#1 v1.5 over the DigestInfo the caller gives.
  const Bytes msg = "payment order 43";
  unsigned char md[32];
  SHA256(u(msg), msg.size(), md);
  // The module adds only the padding, so the caller builds the DigestInfo: 19 bytes of prefix and
  // the 32-byte SHA-256 value, 51 in all.
  const Bytes info = hex("3031300d060960864801650304020105000420") + Bytes(reinterpret_cast<char *>(md), 32);
  SKF_ULONG sigLen = 0;
  ASSERT_SAR(SAR_OK, f().SKF_RSASignData(con, const_cast<SKF_BYTE *>(u(info)), static_cast<SKF_ULONG>(info.size()),
                                        nullptr, &sigLen));
  // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(sigLen, 256u);
  Bytes sig(sigLen, '\0');
  ASSERT_SAR(SAR_OK, f().SKF_RSASignData(con, const_cast<SKF_BYTE *>(u(info)), static_cast<SKF_ULONG>(info.size()),
                                        u(sig), &sigLen));
  // OpenSSL hashes msg itself here and uses PKCS#1 v1.5 padding by default, so a wrong prefix or
  // padding would show.
  crypto::MdCtx verify(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, key.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(verify.get(), u(sig), sigLen, u(msg), msg.size()), 1);

  // The encryption pair: its PKCS#1 private key under an SM4 key (ECB,
  // PKCS#7 padding), that key RSA-encrypted to the signing key.
  PKey pair(EVP_RSA_gen(2048));
  const Bytes symKey = randomBytes(16);
  const Bytes wrappedKey = rsaEncrypt(key.get(), symKey);
  // For an RSA key i2d_PrivateKey writes the PKCS#1 structure, not PKCS#8.
  const Bytes priv = crypto::derOf(pair.get(), i2d_PrivateKey);
  const Bytes encrypted = sm4(EVP_sm4_ecb(), symKey, Bytes(), priv, true);
  ASSERT_SAR(SAR_OK, f().SKF_ImportRSAKeyPair(con, SGD_SM4_ECB, const_cast<SKF_BYTE *>(u(wrappedKey)),
                                             static_cast<SKF_ULONG>(wrappedKey.size()),
                                             const_cast<SKF_BYTE *>(u(encrypted)),
                                             static_cast<SKF_ULONG>(encrypted.size())));
  RSAPUBLICKEYBLOB encPub{}, expected{};
  // Passes the room directly and skips the length query that was checked above for the signing
  // key.
  n = sizeof encPub;
  ASSERT_SAR(SAR_OK, f().SKF_ExportPublicKey(con, SKF_FALSE, reinterpret_cast<SKF_BYTE *>(&encPub), &n));
  ASSERT_TRUE(rsaPublicBlob(pair.get(), expected));
  EXPECT_EQ(std::memcmp(&encPub, &expected, sizeof expected), 0);

  const Bytes session = randomBytes(16);
  // The session key is encrypted to the imported pair, so opening it proves that the private half
  // arrived, which the comparison of public keys cannot show.
  checkSessionKey(con, SGD_SM4_ECB, rsaEncrypt(pair.get(), session), session);
}

TEST_F(SkfConformance, CertificatesAreStoredAndExported) {
  SKF_HCONTAINER con = newContainer();
  ECCPUBLICKEYBLOB pub{};
  ASSERT_SAR(SAR_OK, f().SKF_GenECCKeyPair(con, SGD_SM2_1, &pub));
  // Any well-formed certificate: the module keeps bytes, it does not issue.
  PKey issuer(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  crypto::Cert cert(X509_new());
  // Version fields count from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("conformance"), -1, -1, 0);
  // The issuer's name equals the subject's, yet another key signs below; the test relies on the
  // module not checking the signature.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  // The certificate takes its own reference to the key, so the temporary PKey may go at the end of
  // this statement.
  X509_set_pubkey(cert.get(), sm2KeyOf(pub).get());
  // Signed last, because the signature covers the fields set above.
  ASSERT_GT(X509_sign(cert.get(), issuer.get(), EVP_sm3()), 0);
  const Bytes der = crypto::derOf(cert.get(), i2d_X509);
  ASSERT_SAR(SAR_OK, f().SKF_ImportCertificate(con, SKF_TRUE, const_cast<SKF_BYTE *>(u(der)),
                                              static_cast<SKF_ULONG>(der.size())));
  SKF_ULONG n = 0;
  ASSERT_SAR(SAR_OK, f().SKF_ExportCertificate(con, SKF_TRUE, nullptr, &n));
  EXPECT_EQ(n, der.size());
  Bytes out(n, '\0');
  SKF_ULONG shortLen = n - 1;
  EXPECT_SAR(SAR_BUFFER_TOO_SMALL, f().SKF_ExportCertificate(con, SKF_TRUE, u(out), &shortLen));
  ASSERT_SAR(SAR_OK, f().SKF_ExportCertificate(con, SKF_TRUE, u(out), &n));
  EXPECT_EQ(out, der);
  n = static_cast<SKF_ULONG>(out.size());
  // n is set to the full room first, so a refusal cannot be due to a short buffer.
  EXPECT_NE(Code{f().SKF_ExportCertificate(con, SKF_FALSE, u(out), &n)}, Code{SAR_OK}) << "no encryption certificate";
}

}  // namespace
}  // namespace token::skf
