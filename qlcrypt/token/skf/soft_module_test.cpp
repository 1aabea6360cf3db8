// The software SKF module's own behaviour beyond the standard's calls: its
// store (keys pulled out and replaced, readers without a key, secrets kept
// sealed, several processes and threads at once), its logins, the SM2
// identifiers of GM/T 0006, and its exports as the module binding finds them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "qlcrypt/token/skf/internal/device_info.h"
#include "qlcrypt/token/skf/internal/name_list.h"
#include "qlcrypt/token/skf/internal/skf_module.h"
#include "testsupport/self_process.h"
#include "testsupport/skf/soft_store.h"
#include "testsupport/temp_dir.h"

namespace token::skf {
namespace {

using crypto::PKey;

// A failed load is reported here with its reason, but null still comes back, so callers must check
// the result before using it.
std::unique_ptr<SkfModule> loadSoft() {
  std::string error;
  auto m = SkfModule::load(SKFSOFT_MODULE_FILE, error);
  EXPECT_TRUE(m) << error;
  return m;
}

// Gives each test its own store in a temporary folder, with one device in the reader "reader", and
// a freshly loaded module. SKFSOFT_DIR ties the two together: the helpers that change the store
// behind the module's back take their path from it through root().
class SoftSkfModule : public testing::Test {
 protected:
  void SetUp() override {
    // A child process started by a test runs this fixture too. It must not make a store of its
    // own, so it relies on SKFSOFT_DIR being set already and shares the parent's device.
    if (testing_support::childRole().empty()) {
      dir_ = std::make_unique<testing_support::TempDir>();
      platform::setEnvironmentVariable("SKFSOFT_DIR", dir_->path());
      spec_.reader = "reader";
      spec_.serial = "SN-1";
      spec_.apps[0].iterations = 64;
      // Ten tries leave room for the six wrong PINs of the shared-count test without locking the
      // PIN.
      spec_.apps[0].userRetries = 10;
      ASSERT_TRUE(skfsoft::createDevice(root(), spec_));
    }
    m_ = loadSoft();
    ASSERT_TRUE(m_);
  }
  void TearDown() override { platform::setEnvironmentVariable("SKFSOFT_DIR", std::nullopt); }

  std::string root() const { return platform::environmentVariable("SKFSOFT_DIR").value_or(""); }
  const SkfFunctions &f() const { return m_->fn(); }

  // The SKF calls take names as non-const char pointers, hence the local array instead of a
  // literal.
  SKF_DEVHANDLE connect() {
    SKF_DEVHANDLE h = nullptr;
    char name[] = "reader";
    EXPECT_EQ(f().SKF_ConnectDev(name, &h), SAR_OK);
    return h;
  }
  SKF_HAPPLICATION open(SKF_DEVHANDLE dev) {
    SKF_HAPPLICATION h = nullptr;
    char name[] = "QLCRYPT";
    EXPECT_EQ(f().SKF_OpenApplication(dev, name, &h), SAR_OK);
    return h;
  }
  // Drops the retry count that the call hands back; tests that care about it ask remaining()
  // instead.
  SKF_ULONG verify(SKF_HAPPLICATION app, const char *pin) {
    SKF_ULONG retry = 0;
    return f().SKF_VerifyPIN(app, USER_TYPE, const_cast<char *>(pin), &retry);
  }
  SKF_ULONG remaining(SKF_HAPPLICATION app) {
    SKF_ULONG max = 0, left = 0;
    SKF_BOOL isDefault = 0;
    EXPECT_EQ(f().SKF_GetPINInfo(app, USER_TYPE, &max, &left, &isDefault), SAR_OK);
    return left;
  }
  // n goes in as the buffer's capacity and comes back as the length of the list. A list that
  // doesn't parse becomes the single entry "<bad list>", so it can't pass for an empty one.
  std::vector<std::string> devices(bool present) {
    char buf[256];
    SKF_ULONG n = sizeof buf;
    EXPECT_EQ(f().SKF_EnumDev(present, buf, &n), SAR_OK);
    return parseNameList(buf, n).value_or(std::vector<std::string>{{"<bad list>"}});
  }

  // Members are destroyed in reverse order, so the module is unloaded before the folder holding
  // its store is deleted.
  std::unique_ptr<testing_support::TempDir> dir_;
  skfsoft::DeviceSpec spec_;
  std::unique_ptr<SkfModule> m_;
};

TEST_F(SoftSkfModule, PulledOutAndReplacedKeys) {
  ASSERT_TRUE(skfsoft::createReader(root(), "no-key"));
  EXPECT_EQ(devices(true), std::vector<std::string>{"reader"});
  EXPECT_EQ(devices(false), (std::vector<std::string>{"no-key", "reader"}));
  SKF_DEVHANDLE dev = connect();
  SKF_HAPPLICATION app = open(dev);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);

  // Taking the key out leaves the reader in place. Both handles stay known to the module, which is
  // why the calls answer "removed" and not "invalid handle".
  ASSERT_TRUE(skfsoft::removeKey(root(), "reader"));
  DevInfoBuffer info{};
  EXPECT_EQ(f().SKF_GetDevInfo(dev, &info.info), SAR_DEVICE_REMOVED);
  EXPECT_EQ(verify(app, "123456"), SAR_DEVICE_REMOVED);
  EXPECT_EQ(devices(true), std::vector<std::string>{});
  SKF_DEVHANDLE again = nullptr;
  char name[] = "reader";
  EXPECT_EQ(f().SKF_ConnectDev(name, &again), SAR_DEVICE_REMOVED);

  // Another key in the same reader is not the one the handles were for.
  spec_.serial = "SN-2";
  ASSERT_TRUE(skfsoft::createDevice(root(), spec_));
  EXPECT_EQ(f().SKF_GetDevInfo(dev, &info.info), SAR_DEVICE_REMOVED);
  // A handle whose key is gone must still be disconnected, and this also ends the application
  // opened under it. The new connection below doesn't bring that application back.
  EXPECT_EQ(f().SKF_DisConnectDev(dev), SAR_OK);
  dev = connect();
  ASSERT_EQ(f().SKF_GetDevInfo(dev, &info.info), SAR_OK);
  EXPECT_EQ(readDeviceInfo(info).serial, "SN-2");
  EXPECT_EQ(f().SKF_CloseApplication(app), SAR_INVALIDHANDLEERR) << "closed with its device";

  // The whole reader gone.
  ASSERT_TRUE(platform::removeTree(root() + "/reader"));
  // Unlike removeKey(), deleting the reader's folder drops its name from the full list as well.
  EXPECT_EQ(devices(false), std::vector<std::string>{"no-key"});
  EXPECT_EQ(f().SKF_GetDevInfo(dev, &info.info), SAR_DEVICE_REMOVED);
  f().SKF_DisConnectDev(dev);
}

// A login belongs to the application handle. SKF_CreateContainer serves as the probe: it is
// refused before a login, after a wrong PIN that follows a good one, and on a reopened handle.
TEST_F(SoftSkfModule, LoginsEndWithTheirHandleAndAWrongPin) {
  SKF_DEVHANDLE dev = connect();
  SKF_HAPPLICATION app = open(dev);
  char con[] = "c1";
  SKF_HCONTAINER h = nullptr;
  EXPECT_EQ(f().SKF_CreateContainer(app, con, &h), SAR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);
  EXPECT_EQ(f().SKF_CreateContainer(app, con, &h), SAR_OK);
  // Seven characters are within the allowed length, so this counts as a wrong PIN and not as a
  // range error.
  EXPECT_EQ(verify(app, "1234567"), SAR_PIN_INCORRECT);
  char con2[] = "c2";
  EXPECT_EQ(f().SKF_CreateContainer(app, con2, &h), SAR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);
  EXPECT_EQ(f().SKF_CloseApplication(app), SAR_OK);
  EXPECT_EQ(f().SKF_CloseContainer(h), SAR_INVALIDHANDLEERR) << "closed with its application";
  app = open(dev);
  EXPECT_EQ(f().SKF_CreateContainer(app, con2, &h), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(f().SKF_DisConnectDev(dev), SAR_OK);
}

// Login, container and signing key are set up first, so that each refusal below comes from the bad
// argument and not from missing state.
TEST_F(SoftSkfModule, BadArgumentsAreRefused) {
  SKF_DEVHANDLE dev = connect();
  SKF_HAPPLICATION app = open(dev);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);
  char con[] = "c1";
  SKF_HCONTAINER h = nullptr;
  ASSERT_EQ(f().SKF_CreateContainer(app, con, &h), SAR_OK);
  ECCPUBLICKEYBLOB pub;
  ASSERT_EQ(f().SKF_GenECCKeyPair(h, SGD_SM2_1, &pub), SAR_OK);

  EXPECT_EQ(f().SKF_EnumDev(SKF_TRUE, nullptr, nullptr), SAR_INVALIDPARAMERR);
  DevInfoBuffer info{};
  EXPECT_EQ(f().SKF_GetDevInfo(reinterpret_cast<SKF_DEVHANDLE>(0x1234), &info.info), SAR_INVALIDHANDLEERR);
  // Three and seventeen characters fall just outside the accepted lengths, one on each side.
  EXPECT_EQ(verify(app, "123"), SAR_PIN_LEN_RANGE);
  EXPECT_EQ(verify(app, "12345678901234567"), SAR_PIN_LEN_RANGE);
  EXPECT_EQ(remaining(app), 10u) << "a PIN out of range is not a try";
  std::string longName(65, 'n');
  EXPECT_EQ(f().SKF_CreateContainer(app, &longName[0], &h), SAR_INVALIDPARAMERR);
  unsigned char e[32] = {1};
  ECCSIGNATUREBLOB sig;
  // An SM2 signature is made over a 32-byte digest, so 31 bytes are refused.
  EXPECT_EQ(f().SKF_ECCSignData(h, e, 31, &sig), SAR_INDATALENERR);

  // An enveloped key pair whose cipher claims more bytes than an SM4 key.
  PKey pair(crypto::sm2Generate()), sign(keyFromEccPublicBlob(pub));
  std::string blob = envelopedKeyBlob(pair.get(), sign.get());
  ASSERT_FALSE(blob.empty());
  auto *env = reinterpret_cast<ENVELOPEDKEYBLOB *>(&blob[0]);
  env->ECCCipherBlob.CipherLen = 100000;
  EXPECT_EQ(f().SKF_ImportECCKeyPair(h, env), SAR_INDATALENERR);
  // Back to 16, the size of an SM4 key, so that the next refusal is due to the public key alone.
  // Coordinates sit right-aligned in 64 bytes, so index 63 is the lowest byte of X.
  env->ECCCipherBlob.CipherLen = 16;
  env->PubKey.XCoordinate[63] ^= 1;
  EXPECT_EQ(f().SKF_ImportECCKeyPair(h, env), SAR_INDATAERR) << "the pair's public key is not its own";
  EXPECT_EQ(f().SKF_DisConnectDev(dev), SAR_OK);
}

// Puts a signing key, an imported pair and a changed PIN through the module, then searches the raw
// device file for the secrets. The final signature shows that the stored key is still usable.
TEST_F(SoftSkfModule, TheStoreKeepsNoSecretInTheClear) {
  SKF_DEVHANDLE dev = connect();
  SKF_HAPPLICATION app = open(dev);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);
  char con[] = "c1";
  SKF_HCONTAINER h = nullptr;
  ASSERT_EQ(f().SKF_CreateContainer(app, con, &h), SAR_OK);
  ECCPUBLICKEYBLOB pub;
  ASSERT_EQ(f().SKF_GenECCKeyPair(h, SGD_SM2_1, &pub), SAR_OK);
  PKey pair(crypto::sm2Generate()), sign(keyFromEccPublicBlob(pub));
  std::string blob = envelopedKeyBlob(pair.get(), sign.get());
  ASSERT_EQ(f().SKF_ImportECCKeyPair(h, reinterpret_cast<ENVELOPEDKEYBLOB *>(&blob[0])), SAR_OK);
  char newPin[] = "246810";
  SKF_ULONG retry = 0;
  char oldPin[] = "123456";
  ASSERT_EQ(f().SKF_ChangePIN(app, USER_TYPE, oldPin, newPin, &retry), SAR_OK);

  std::string text;
  ASSERT_TRUE(platform::readWholeFile(root() + "/reader/device", text));
  ECCPRIVATEKEYBLOB priv;
  ASSERT_TRUE(eccPrivateBlob(pair.get(), priv));
  // The private key field is 64 bytes wide and the 32-byte scalar fills its second half. Searching
  // for the whole field would also look for the padding and could miss a stored scalar.
  const std::string scalar(reinterpret_cast<char *>(priv.PrivateKey + 32), 32);
  for (const std::string &secret : {std::string("123456"), std::string("246810"), std::string("12345678"), scalar}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
    // The same bytes written out as hex would be just as exposed.
    EXPECT_EQ(text.find(common::toHex(secret)), std::string::npos);
  }
  // The keys open under the new PIN.
  EXPECT_EQ(f().SKF_CloseApplication(app), SAR_OK);
  app = open(dev);
  ASSERT_EQ(verify(app, "246810"), SAR_OK);
  ASSERT_EQ(f().SKF_OpenContainer(app, con, &h), SAR_OK);
  unsigned char e[32] = {1};
  ECCSIGNATUREBLOB sig;
  // Signing needs the private key itself, so success here means it was recovered from the store
  // after a fresh login with the new PIN.
  EXPECT_EQ(f().SKF_ECCSignData(h, e, 32, &sig), SAR_OK);
  EXPECT_EQ(f().SKF_DisConnectDev(dev), SAR_OK);
}

// Uses a second device beside the fixture's, because table0006 is set when a device is created.
// connect() always names "reader", so this test connects by hand.
TEST_F(SoftSkfModule, Gmt0006IdentifiersAreAnnouncedAndTaken) {
  skfsoft::DeviceSpec other = spec_;
  other.reader = "other";
  other.serial = "SN-6";
  other.table0006 = true;
  ASSERT_TRUE(skfsoft::createDevice(root(), other));
  SKF_DEVHANDLE dev = nullptr;
  char name[] = "other";
  ASSERT_EQ(f().SKF_ConnectDev(name, &dev), SAR_OK);
  DevInfoBuffer info{};
  ASSERT_EQ(f().SKF_GetDevInfo(dev, &info.info), SAR_OK);
  // Masking and comparing with the full value requires every bit of the identifier, where a plain
  // non-zero test would accept one shared bit.
  EXPECT_EQ(readDeviceInfo(info).algAsymCap & SGD_SM2_3_GMT0006, SGD_SM2_3_GMT0006);
  SKF_HAPPLICATION app = open(dev);
  ASSERT_EQ(verify(app, "123456"), SAR_OK);
  char con[] = "c";
  SKF_HCONTAINER h = nullptr;
  ASSERT_EQ(f().SKF_CreateContainer(app, con, &h), SAR_OK);
  ECCPUBLICKEYBLOB pub;
  EXPECT_EQ(f().SKF_GenECCKeyPair(h, SGD_SM2_1_GMT0006, &pub), SAR_OK);
  // A cipher identifier is no signature algorithm, so key generation refuses it.
  EXPECT_EQ(f().SKF_GenECCKeyPair(h, SGD_SM4_ECB, &pub), SAR_NOTSUPPORTYETERR);
  EXPECT_EQ(f().SKF_DisConnectDev(dev), SAR_OK);
}

// Wrong PINs from several threads and a second process all count.
TEST_F(SoftSkfModule, RetryCountsAreSharedByThreadsAndProcesses) {
  const int kEach = 2;
  // Each run opens its own connection and application, so the count can add up only if it is kept
  // with the device and not with a handle.
  auto wrongPins = [&] {
    SKF_DEVHANDLE dev = connect();
    SKF_HAPPLICATION app = open(dev);
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(verify(app, "999999"), SAR_PIN_INCORRECT);
    f().SKF_DisConnectDev(dev);
  };
  // The child runs this same test and must return here, before the code that would start another
  // child. Waiting for the file lets its tries overlap with those of the parent's threads.
  if (testing_support::childRole() == "wrong-pins") {
    ASSERT_TRUE(testing_support::waitForFile(testing_support::childFolder() + "/go"));
    wrongPins();
    return;
  }
  testing_support::TempDir signals;
  testing_support::SelfProcess child;
  ASSERT_TRUE(child.start("wrong-pins", signals.path()));
  std::vector<std::thread> threads;
  ASSERT_TRUE(platform::createFileIfMissing(signals.file("go")));
  for (int i = 0; i < 2; ++i) threads.emplace_back(wrongPins);
  for (auto &t : threads) t.join();
  // Exit code 0 means that the child's own expectations held too.
  EXPECT_EQ(child.wait(), 0);
  SKF_DEVHANDLE dev = connect();
  // Two threads and one child make two wrong tries each: 10 - 3 * 2 leaves 4. The count is read
  // after all of them have ended.
  EXPECT_EQ(remaining(open(dev)), 10u - 3 * kEach);
  f().SKF_DisConnectDev(dev);
}

TEST_F(SoftSkfModule, ExportsBindByTheirNames) {
  EXPECT_TRUE(m_->missing().empty());
  EXPECT_EQ(m_->exportName("SKF_EnumDev"), "SKF_EnumDev");
#if defined(_WIN32) && !defined(_WIN64)
  // A module with the decorated names only.
  std::string error;
  auto decorated = SkfModule::load(SKFSOFT_DECORATED_FILE, error);
  ASSERT_TRUE(decorated) << error;
  EXPECT_TRUE(decorated->missing().empty());
  // Three 4-byte arguments make 12. SKF_DecryptInit reaches 48 because its cipher parameters are
  // passed by value, 44 bytes on top of a 4-byte handle.
  EXPECT_EQ(decorated->exportName("SKF_EnumDev"), "SKF_EnumDev@12");
  EXPECT_EQ(decorated->exportName("SKF_DecryptInit"), "SKF_DecryptInit@48");
  char buf[64];
  SKF_ULONG n = sizeof buf;
  // A real call shows that the pointer bound under a decorated name works, not just that the name
  // was found.
  EXPECT_EQ(decorated->fn().SKF_EnumDev(SKF_TRUE, buf, &n), SAR_OK);
  EXPECT_EQ(parseNameList(buf, n), std::vector<std::string>{"reader"});
#endif
  std::string error2;
  EXPECT_FALSE(SkfModule::load(root() + "/no-such-module", error2));
  // The error starts with the path, so it names the module that failed whatever reason the
  // platform gives.
  EXPECT_NE(error2.find("no-such-module"), std::string::npos) << error2;
}

}  // namespace
}  // namespace token::skf
