// Certificate loading and field reads against OpenSSL's bare parse, and
// chain linking.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/internal/ossl.h"

namespace {

// Builds a three-certificate chain in memory and times parsing, field lookup and signature
// checking on it. issue() makes a fresh RSA key and certificate, signed by its parent, and chain()
// calls it from the root down because each child needs its parent's name and key. The library
// benchmarks read the DER strings, whereas the signature reference uses the live X509 and EVP_PKEY
// objects. Those pointers are owned by the static vector's entries and stay allocated until the
// process ends.
struct Issued {
  std::string der;
  EVP_PKEY *key;
  X509 *cert;
};

// A certificate named cn, signed by issuer (self-signed when null).
Issued issue(const char *cn, const Issued *issuer) {
  Issued out{std::string(), EVP_RSA_gen(2048), X509_new()};
  X509 *x = out.cert;
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // This pointer belongs to the certificate, so the entries added below edit the subject in place
  // and nothing is freed here.
  X509_NAME *name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("CN"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
  // The name is copied at this point, so a self-signed certificate needs its subject complete
  // before this line.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
  X509_set_pubkey(x, out.key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
  X509_EXTENSION *bc = X509V3_EXT_nconf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(x, bc, -1);
  // X509_add_ext stored its own copy, which leaves this one to be freed.
  X509_EXTENSION_free(bc);
  // Signing comes after all fields and extensions are set, because the signature covers them; the
  // DER is taken only after that.
  X509_sign(x, issuer ? issuer->key : out.key, EVP_sha256());
  out.der = crypto::derOf(x, i2d_X509);
  return out;
}

// Root, intermediate, leaf; made once, kept for the process.
const std::vector<Issued> &chain() {
  static const std::vector<Issued> c = [] {
    std::vector<Issued> v;
    v.reserve(3);
    v.push_back(issue("Bench Root", nullptr));
    v.push_back(issue("Bench Intermediate", &v[0]));
    v.push_back(issue("Bench Leaf", &v[1]));
    return v;
  }();
  return c;
}

// Reference: OpenSSL's parse and public-key extraction alone.
void BM_OpenSslParse(benchmark::State &state) {
  const std::string &der = chain()[2].der;
  for (auto _ : state) {
    // d2i_X509 moves p past the bytes it read, so each pass starts again from the front.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY *k = X509_get_pubkey(x);
    benchmark::DoNotOptimize(k);
    EVP_PKEY_free(k);
    X509_free(x);
  }
}
BENCHMARK(BM_OpenSslParse);

void BM_CertificateLoad(benchmark::State &state) {
  const std::string &der = chain()[2].der;
  for (auto _ : state) {
    BCertificate c(der);
    benchmark::DoNotOptimize(c.Length());
  }
}
BENCHMARK(BM_CertificateLoad);

void BM_CertificateSubjectField(benchmark::State &state) {
  BCertificate c(chain()[2].der);
  for (auto _ : state) benchmark::DoNotOptimize(c.GetField("subject", "CN"));
}
BENCHMARK(BM_CertificateSubjectField);

// Reference: the two signature checks that linking three certificates needs.
void BM_OpenSslVerifyTwo(benchmark::State &state) {
  const auto &c = chain();
  for (auto _ : state) {
    benchmark::DoNotOptimize(X509_verify(c[1].cert, c[0].key));
    benchmark::DoNotOptimize(X509_verify(c[2].cert, c[1].key));
  }
}
BENCHMARK(BM_OpenSslVerifyTwo);

void BM_ChainAddCertsThree(benchmark::State &state) {
  const auto &c = chain();
  // DER carries its own lengths, so the three certificates can follow one another without a
  // separator.
  const std::string all = c[0].der + c[1].der + c[2].der;
  for (auto _ : state) {
    BCertChain chain;
    benchmark::DoNotOptimize(chain.AddCerts(all));
  }
}
BENCHMARK(BM_ChainAddCertsThree);

}  // namespace
