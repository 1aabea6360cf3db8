// BCertChain::VerifyPath against OpenSSL's own path validation
// (X509_verify_cert, what openssl verify runs) over the same certificates.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/platform/files.h"

namespace {

std::string fixture(const std::string &name) {
  std::string bytes;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name, bytes);
  return bytes;
}

// (error, index in the chain of the certificate it names) of openssl's
// verification of chain[index] with the chain's self-issued certificates
// trusted and the others as untrusted intermediates.
std::pair<int, int> opensslVerify(const BCertChain &chain, int index) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  for (int i = 0; i < chain.Size(); ++i) {
    X509 *x = chain[i]->Certificate().Data();
    if (chain[i]->Certificate().IsRoot())
      X509_STORE_add_cert(store.get(), x);
    else
      sk_X509_push(untrusted, x);
  }
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), chain[index]->Certificate().Data(), untrusted);
  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  int at = -1;
  if (ok != 1)
    for (int i = 0; i < chain.Size(); ++i)
      if (X509_cmp(chain[i]->Certificate().Data(), X509_STORE_CTX_get_current_cert(ctx.get())) == 0) at = i;
  sk_X509_free(untrusted);
  return {ok == 1 ? X509_V_OK : error, at};
}

TEST(ChainPath, AsOpensslVerifies) {
  struct Case {
    std::vector<const char *> files;  // added in this order; the last is verified
    int index, code;                  // the first fault, X509_V_OK for none
    const char *rule;
  } cases[] = {
      {{"root.der", "inter.der", "leaf.der"}, -1, X509_V_OK, ""},
      {{"root.der"}, -1, X509_V_OK, ""},
      {{"self_no_bc.der"}, -1, X509_V_OK, ""},
      {{"self_not_ca.der"}, -1, X509_V_OK, ""},
      {{"root.der", "inter.der", "leaf_expired.der"}, 2, X509_V_ERR_CERT_HAS_EXPIRED, "has expired"},
      {{"root.der", "inter.der", "leaf_future.der"}, 2, X509_V_ERR_CERT_NOT_YET_VALID, "is not yet valid"},
      {{"root.der", "inter_not_ca.der", "under_not_ca.der"}, 1, X509_V_ERR_INVALID_CA,
       "is not a CA (its basicConstraints say cA false) but issued certificate 2"},
      {{"root.der", "inter.der", "inter2.der", "under_inter2.der"}, 1, X509_V_ERR_PATH_LENGTH_EXCEEDED,
       "allows 0 intermediate certificates below it (pathLenConstraint) but has 1"},
      {{"inter.der", "leaf.der"}, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       "has no issuer in the chain whose signature verifies it"},
  };
  for (const auto &c : cases) {
    BCertChain chain;
    std::string trace;
    for (const char *f : c.files) {
      ASSERT_GT(chain.AddCert(fixture(f)), 0) << f;
      trace += std::string(f) + " ";
    }
    const int verified = chain.Size() - 1;
    const std::vector<BChainFault> faults = chain.VerifyPath(verified);
    if (c.code == X509_V_OK) {
      EXPECT_TRUE(faults.empty()) << trace << faults.front().rule;
    } else {
      ASSERT_FALSE(faults.empty()) << trace;
      EXPECT_EQ(faults.front().index, c.index) << trace;
      EXPECT_EQ(faults.front().code, c.code) << trace;
      EXPECT_EQ(faults.front().rule, c.rule) << trace;
    }
    // OpenSSL finds the same first fault in the same certificate.
    const auto expected = opensslVerify(chain, verified);
    EXPECT_EQ(expected.first, faults.empty() ? X509_V_OK : faults.front().code)
        << trace << X509_verify_cert_error_string(expected.first);
    if (!faults.empty()) {
      EXPECT_EQ(expected.second, faults.front().index) << trace;
    }
  }
}

TEST(ChainPath, EveryFaultOfThePath) {
  // Both CAs above the second intermediate allow fewer intermediates than
  // there are; the certificates in between verify.
  BCertChain chain;
  for (const char *f : {"root.der", "inter.der", "inter2.der", "under_inter2.der"}) chain.AddCert(fixture(f));
  const std::vector<BChainFault> faults = chain.VerifyPath(3);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[1].index, 0);
  EXPECT_EQ(faults[1].code, X509_V_ERR_PATH_LENGTH_EXCEEDED);
  EXPECT_EQ(faults[1].rule, "allows 1 intermediate certificates below it (pathLenConstraint) but has 2");
  // From the second intermediate up, the path verifies.
  EXPECT_TRUE(chain.VerifyPath(2).empty());
}

TEST(ChainPath, StrictAndNodesThatHoldNothing) {
  BCertChain chain;
  chain.AddCert(fixture("self_not_ca.der"));
  EXPECT_TRUE(chain.VerifyPath(0).empty());
  const std::vector<BChainFault> strict = chain.VerifyPath(0, true);
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].rule, "is self-issued but its basicConstraints say it is not a CA");

  // A deleted issuer breaks the path; a node that holds no certificate, or
  // was deleted, is itself a fault; an index out of range raises.
  BCertChain c;
  for (const char *f : {"root.der", "inter.der", "leaf.der"}) c.AddCert(fixture(f));
  c.DeleteCert(1);
  EXPECT_EQ(c.VerifyPath(2).front().code, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(c.VerifyPath(1).front().rule, "is not a certificate of the chain (deleted, or not loaded)");
  c.AddNode(BCertNode("not a certificate"));
  EXPECT_EQ(c.VerifyPath(3).front().index, 3);
  for (int bad : {-1, 4}) {
    try {
      c.VerifyPath(bad);
      ADD_FAILURE() << bad;
    } catch (const BException &e) {
      EXPECT_STREQ(e.Text(), "invalid index of certchain");
    }
  }
}

}  // namespace
