#include "qlcrypt/crypto/cert_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/platform/files.h"

namespace {

std::string fixture(const std::string &name) {
  std::string bytes;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name, bytes);
  return bytes;
}

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string *s : {&R, &I, &L}) ASSERT_FALSE(s->empty());
  }

  // (parent, role) of every node.
  static std::vector<std::pair<int, int>> links(const BCertChain &c) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < c.Size(); ++i) out.emplace_back(c[i]->Parent(), c[i]->Role());
    return out;
  }

  static std::string errorOf(BCertChain &c, const std::string &der) {
    try {
      c.AddCert(der);
    } catch (const BException &e) {
      return e.Text();
    }
    return "";
  }

  const std::string R = fixture("root.der"), I = fixture("inter.der"), L = fixture("leaf.der");
  using Links = std::vector<std::pair<int, int>>;
};

TEST_F(Chain, RootIntermediateLeaf) {
  BCertChain c;
  EXPECT_EQ(c.AddCert(R), 1);
  EXPECT_EQ(c.AddCert(I), 2);
  EXPECT_EQ(c.AddCert(L), 3);
  // R is root with itself as parent; I is linked to R but not marked CA.
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {1, 0}}));
  EXPECT_TRUE(c[0]->IsRoot());
  EXPECT_EQ(c.Dump(), R + I + L);

  EXPECT_EQ(c.AddCert(I), 0);  // already present
  EXPECT_EQ(c.Size(), 3);
  EXPECT_EQ(c.AddCert("garbage"), -1);
  EXPECT_EQ(c.AddCert(fixture("big.der")), -1);
  EXPECT_EQ(c.Size(), 3);
  // A certificate with a key neither RSA nor SM2 does not load (it would be
  // held without key and names): it does not enter, at the end or first.
  EXPECT_EQ(c.AddCert(fixture("ec_self.der")), -1);
  EXPECT_EQ(c.PushCert(fixture("ec_self.der")), -1);
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {1, 0}}));
}

TEST_F(Chain, LeafIntermediateRoot) {
  BCertChain c;
  EXPECT_EQ(c.AddCert(L), 1);
  EXPECT_EQ(c.AddCert(I), 2);
  EXPECT_EQ(links(c), (Links{{1, 0}, {-1, 1}}));  // L finds its issuer, I becomes CA
  EXPECT_EQ(c.AddCert(R), 3);
  EXPECT_EQ(links(c), (Links{{1, 0}, {2, 1}, {2, 255}}));  // R stays root
}

TEST_F(Chain, PushCertShiftsParents) {
  BCertChain c;
  c.AddCert(I);
  c.AddCert(L);
  EXPECT_EQ(links(c), (Links{{-1, 0}, {0, 0}}));
  EXPECT_EQ(c.PushCert(R), 3);
  EXPECT_EQ(c.Dump(), R + I + L);
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {1, 0}}));
  EXPECT_EQ(c.PushCert(L), 0);  // nothing moves
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {1, 0}}));

  // Pushing an issuer in front of its certificate marks it CA at index 0.
  BCertChain d;
  d.AddCert(L);
  EXPECT_EQ(d.PushCert(I), 2);
  EXPECT_EQ(links(d), (Links{{-1, 1}, {0, 0}}));
}

TEST_F(Chain, SameNameOtherKeyIsNotLinked) {
  BCertChain c;
  c.AddCert(fixture("root2.der"));
  c.AddCert(I);
  EXPECT_EQ(links(c), (Links{{0, 255}, {-1, 0}}));
  c.AddCert(R);
  EXPECT_EQ(links(c), (Links{{0, 255}, {2, 0}, {2, 255}}));
}

TEST_F(Chain, StrictMode) {
  const std::string noCa = fixture("self_not_ca.der"), noBc = fixture("self_no_bc.der");
  BCertChain strict(true);
  EXPECT_EQ(errorOf(strict, noCa), "Error CA cert: basicConstraint is not true");
  ASSERT_EQ(strict.Size(), 1);  // stays in the chain as its last node
  EXPECT_TRUE(strict[0]->Validate());
  EXPECT_EQ(errorOf(strict, noBc), "");  // without basicConstraints it passes
  EXPECT_EQ(strict.Size(), 2);
  for (const std::string *s : {&R, &I, &L}) EXPECT_EQ(errorOf(strict, *s), "");
  EXPECT_EQ(links(strict).back(), std::make_pair(3, 0));
  // The lock was released: the chain takes more certificates.
  EXPECT_EQ(strict.AddCert(fixture("root2.der")), 6);

  BCertChain lax;
  EXPECT_EQ(lax.AddCert(noCa), 1);
  EXPECT_TRUE(lax[0]->IsRoot());
}

TEST_F(Chain, DeleteCert) {
  BCertChain c;
  c.AddCert(R);
  c.AddCert(I);
  c.AddCert(L);
  BASNName rootName = c[0]->Certificate().Subject();
  ASSERT_EQ(c.GetIndexBySubject(rootName), 0);
  EXPECT_EQ(c.DeleteCert(0), 3);
  EXPECT_EQ(c.Size(), 3);
  EXPECT_FALSE(c[0]->Validate());
  EXPECT_EQ(c[1]->Parent(), -1);
  EXPECT_EQ(c[2]->Parent(), 1);
  EXPECT_EQ(c.GetIndexBySubject(rootName), -1);
  EXPECT_EQ(c.GetCertBySubject(rootName), nullptr);
  EXPECT_EQ(c.Dump(), R + I + L);
  EXPECT_EQ(c.DeleteCert(3), -1);
  EXPECT_EQ(c.DeleteCert(-1), -1);
  // A deleted certificate is still present for the duplicate check.
  EXPECT_EQ(c.AddCert(R), 0);
}

TEST_F(Chain, AddCertsAndLoad) {
  BCertChain c;
  EXPECT_EQ(c.AddCerts(R + I + L + "trailing garbage"), 3);
  EXPECT_EQ(c.Dump(), R + I + L);
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {1, 0}}));

  struct Case {
    std::string data;
    int result, size;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"garbage", 0, 0},
      {R + R, 0, 1},                                   // the last AddCert found a duplicate
      {L + I.substr(0, I.size() - 1), 1, 1},           // cut short
      {R + fixture("ec_self.der") + I, 1, 1},          // scan ends at a certificate that does not load
      {R + fixture("big.der") + I, 1, 1},
      {R + I + L + R + I + L, 0, 3},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(c.Load(k.data), k.result) << k.data.size();
    EXPECT_EQ(c.Size(), k.size) << k.data.size();
  }
  const std::string all = R + I;
  EXPECT_EQ(c.Load(reinterpret_cast<const unsigned char *>(all.data()), static_cast<int>(all.size())), 2);
  EXPECT_EQ(c.Load(nullptr, 5), 0);
  EXPECT_EQ(c.Size(), 0);
}

TEST_F(Chain, IndexingAndLookups) {
  BCertChain c;
  c.AddCert(R);
  c.AddCert(I);
  for (int bad : {-1, 2}) {
    try {
      (void)c[bad];
      ADD_FAILURE() << bad;
    } catch (const BException &e) {
      EXPECT_STREQ(e.Text(), "invalid index of certchain");
    }
  }
  const BASNName &rootName = c[0]->Certificate().Subject();
  const BASNName &interName = c[1]->Certificate().Subject();
  EXPECT_EQ(c.GetIndexBySubject(interName), 1);
  EXPECT_EQ(c.GetIndexByIssuer(rootName), 0);  // the root issued itself first
  EXPECT_EQ(c.GetIndexByIssuer(interName), -1);
  ASSERT_NE(c.GetCertBySubject(interName), nullptr);
  EXPECT_EQ(c.GetCertBySubject(interName)->Dump(), I);
  EXPECT_EQ(c.GetCertByIssuer(rootName)->Dump(), R);
  EXPECT_EQ(c.GetCertByIssuer(BASNName()), nullptr);

  // AddNode appends a copy as it is, without checks or links.
  BCertNode node(L);
  node.SetCA(7);
  EXPECT_EQ(c.AddNode(node), 3);
  EXPECT_EQ(c.AddNode(node), 4);
  EXPECT_FALSE(c[2]->Validate());
  EXPECT_EQ(c[2]->Parent(), -1);
  EXPECT_EQ(c[2]->Role(), 7);
  EXPECT_EQ(c.AddNode(BCertNode("not a certificate")), 5);
  EXPECT_EQ(c[4], nullptr);  // its certificate is not held
  c.Remove();
  EXPECT_EQ(c.Size(), 0);
}

TEST(CertNode, Roles) {
  BCertNode n;
  EXPECT_FALSE(n.ValidateNode());
  EXPECT_EQ(n.Role(), 0);
  EXPECT_EQ(n.Parent(), -1);
  n.SetCA(1);
  EXPECT_EQ(n.Role(), 1);
  n.SetRoot(true);
  n.SetCA(1);
  EXPECT_TRUE(n.IsRoot());  // a non-zero role leaves a root
  n.SetCA(0);
  EXPECT_EQ(n.Role(), 0);
  n.SetRoot(false);
  EXPECT_EQ(n.Role(), 1);
  n.SetValidate(true);
  EXPECT_FALSE(n.Validate());  // no certificate held
}

// Additions from several threads are serialised; every link forms whatever the order.
TEST_F(Chain, ConcurrentAdditions) {
  const std::vector<std::string> certs = {L, I, R, fixture("root2.der"), fixture("self_no_bc.der")};
  for (int round = 0; round < 5; ++round) {
    BCertChain c;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (size_t k = 0; k < certs.size(); ++k) c.AddCert(certs[(k + static_cast<size_t>(t)) % certs.size()]);
      });
    for (auto &t : threads) t.join();
    ASSERT_EQ(c.Size(), 5);
    auto index = [&](const std::string &der) {
      for (int i = 0; i < c.Size(); ++i)
        if (c[i]->Certificate().Dump() == der) return i;
      return -2;
    };
    EXPECT_EQ(c[index(L)]->Parent(), index(I));
    EXPECT_EQ(c[index(I)]->Parent(), index(R));
    EXPECT_EQ(c[index(R)]->Parent(), index(R));
    EXPECT_TRUE(c[index(R)]->IsRoot());
  }
}

}  // namespace
