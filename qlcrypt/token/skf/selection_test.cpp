/*
 * Tests the choice rules on plain values, and the probing against the software SKF module over a
 * temporary store. The second test follows one device from an empty container through key
 * generation to the key being pulled out.
 */
#include "qlcrypt/token/skf/internal/selection.h"

#include <gtest/gtest.h>

#include "qlcrypt/platform/environment.h"
#include "testsupport/skf/soft_store.h"
#include "testsupport/temp_dir.h"

namespace token::skf {
namespace {

TEST(SkfSelection, ChoosesApplicationsAndContainersByTheRules) {
  const std::vector<std::string> apps{"first", "second"};
  EXPECT_EQ(chooseApplication(apps, ""), "first");
  EXPECT_EQ(chooseApplication(apps, "second"), "second");
  EXPECT_EQ(chooseApplication(apps, "third"), "");
  EXPECT_EQ(chooseApplication({}, ""), "");

  // The fields are name, type, signCert and signKey in that order, so keyOnly has a key and no
  // certificate.
  const ContainerFacts empty{"empty"}, keyOnly{"key", CONTAINER_TYPE_ECC, false, true},
      certified{"cert", CONTAINER_TYPE_RSA, true, true};
  EXPECT_EQ(chooseContainer({empty, keyOnly, certified}, ""), "cert");
  EXPECT_EQ(chooseContainer({empty, keyOnly}, ""), "key");
  EXPECT_EQ(chooseContainer({empty}, ""), "empty");
  EXPECT_EQ(chooseContainer({}, ""), "");
  // A wanted name wins even over a container with a certificate.
  EXPECT_EQ(chooseContainer({empty, certified}, "empty"), "empty");
  EXPECT_EQ(chooseContainer({certified}, "other"), "");
}

TEST(SkfSelection, PresentKeysAreTheDevicesWithTheirSerials) {
  testing_support::TempDir dir;
  platform::setEnvironmentVariable("SKFSOFT_DIR", dir.path());
  skfsoft::DeviceSpec a{"a", "SERIAL-A"}, b{"b", "SERIAL-B"};
  a.apps[0].iterations = b.apps[0].iterations = 16;
  ASSERT_TRUE(skfsoft::createDevice(dir.path(), a) && skfsoft::createDevice(dir.path(), b));
  // A reader with no key in it, which must not show up among the present keys.
  ASSERT_TRUE(skfsoft::createReader(dir.path(), "c-empty"));
  std::string error;
  auto m = SkfModule::load(SKFSOFT_MODULE_FILE, error);
  ASSERT_TRUE(m) << error;
  // Starts as a value other than success, so the check below proves that presentKeys sets it.
  SKF_ULONG rv = 1;
  auto keys = presentKeys(m->fn(), rv);
  EXPECT_EQ(rv, SAR_OK);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].device, "a");
  EXPECT_EQ(keys[0].info.serial, "SERIAL-A");
  EXPECT_EQ(keys[1].info.serial, "SERIAL-B");

  // A container as the probe sees it, before and after it has a key.
  SKF_DEVHANDLE dev = nullptr;
  SKF_HAPPLICATION app = nullptr;
  SKF_HCONTAINER con = nullptr;
  SKF_ULONG retry = 0;
  // Writable arrays, since the SKF functions take non-const char pointers.
  char devName[] = "a", appName[] = "QLCRYPT", pin[] = "123456", conName[] = "c";
  ASSERT_EQ(m->fn().SKF_ConnectDev(devName, &dev), SAR_OK);
  ASSERT_EQ(m->fn().SKF_OpenApplication(dev, appName, &app), SAR_OK);
  ASSERT_EQ(m->fn().SKF_VerifyPIN(app, USER_TYPE, pin, &retry), SAR_OK);
  ASSERT_EQ(m->fn().SKF_CreateContainer(app, conName, &con), SAR_OK);
  ContainerFacts facts = probeContainer(m->fn(), app, "c");
  EXPECT_EQ(facts.type, CONTAINER_TYPE_NONE);
  EXPECT_FALSE(facts.signKey);
  ECCPUBLICKEYBLOB pub;
  ASSERT_EQ(m->fn().SKF_GenECCKeyPair(con, SGD_SM2_1, &pub), SAR_OK);
  facts = probeContainer(m->fn(), app, "c");
  EXPECT_EQ(facts.type, CONTAINER_TYPE_ECC);
  EXPECT_TRUE(facts.signKey);
  EXPECT_FALSE(facts.signCert);
  // A container that cannot be opened yields the defaults and no error.
  EXPECT_EQ(probeContainer(m->fn(), app, "missing").type, CONTAINER_TYPE_NONE);

  // One key pulled out.
  ASSERT_TRUE(skfsoft::removeKey(dir.path(), "a"));
  // The handle dev is still open here; the enumeration must drop the key all the same.
  keys = presentKeys(m->fn(), rv);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].info.serial, "SERIAL-B");
  m->fn().SKF_DisConnectDev(dev);
  // Unset, so that the variable does not outlive the directory it points to.
  platform::setEnvironmentVariable("SKFSOFT_DIR", std::nullopt);
}

}  // namespace
}  // namespace token::skf
