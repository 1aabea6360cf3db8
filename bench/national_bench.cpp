// The national algorithms through the library beside the same OpenSSL calls
// made directly, timed in pairs (bench/paired.h): SM2 signing and
// verification with the default user identity over 256 bytes, SM4-CBC over
// 4 KiB and SM4 OFB-8 over 1 KiB (which OpenSSL has no call for: the direct
// side runs the same feedback over the SM4 block). SM3 runs with the other
// digests in BM_Digest (crypto_bench.cpp).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"

namespace {

const std::string kData(256, 'd');
const char kId[] = "1234567812345678";
const unsigned char kSm4Key[16] = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', ' ', 'k', 'e', 'y'};
const unsigned char kIv[16] = {'m', 'o', 'r', 'n', 'i', 'n', 'g', ' ', 'm', 'o', 'r', 'n', 'i', 'n', 'g', ' '};

struct Sm2Pair {
  BKey pub, priv;
  Sm2Pair() { SESM2GenerateKey(pub, priv); }
};

Sm2Pair &sm2Pair() {
  static Sm2Pair p;
  return p;
}

// The direct OpenSSL side: a signing or verifying context with the identity
// (SM3 fetched once, as the library holds it).
const EVP_MD *sm3() {
  static EVP_MD *const md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  return md;
}

struct DirectSm2 {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx;
  DirectSm2(EVP_PKEY *k, bool sign) : pctx(EVP_PKEY_CTX_new(k, nullptr)) {
    EVP_PKEY_CTX_set1_id(pctx, kId, sizeof kId - 1);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    sign ? EVP_DigestSignInit(md, nullptr, sm3(), nullptr, k) : EVP_DigestVerifyInit(md, nullptr, sm3(), nullptr, k);
  }
  ~DirectSm2() {
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
};

void BM_Sm2Sign(benchmark::State &state) {
  Sm2Pair &p = sm2Pair();
  EVP_PKEY *k = static_cast<EVP_PKEY *>(p.priv.Data());
  paired(
      state, [&] { benchmark::DoNotOptimize(SESign(&p.priv, kData, BDIGEST_SM3)); },
      [&] {
        DirectSm2 ctx(k, true);
        unsigned char sig[80];
        size_t n = sizeof sig;
        EVP_DigestSign(ctx.md, sig, &n, reinterpret_cast<const unsigned char *>(kData.data()), kData.size());
        benchmark::DoNotOptimize(std::string(reinterpret_cast<char *>(sig), n));
      });
}
BENCHMARK(BM_Sm2Sign);

void BM_Sm2Verify(benchmark::State &state) {
  Sm2Pair &p = sm2Pair();
  const std::string sig = SESign(&p.priv, kData, BDIGEST_SM3);
  if (!SEVerify(&p.pub, kData, sig, BDIGEST_SM3)) state.SkipWithError("signature does not verify");
  EVP_PKEY *k = static_cast<EVP_PKEY *>(p.pub.Data());
  paired(
      state, [&] { benchmark::DoNotOptimize(SEVerify(&p.pub, kData, sig, BDIGEST_SM3)); },
      [&] {
        DirectSm2 ctx(k, false);
        benchmark::DoNotOptimize(EVP_DigestVerify(ctx.md, reinterpret_cast<const unsigned char *>(sig.data()),
                                                  sig.size(),
                                                  reinterpret_cast<const unsigned char *>(kData.data()), kData.size()));
      });
}
BENCHMARK(BM_Sm2Verify);

constexpr int kCbcBytes = 4096;

void BM_Sm4Cbc(benchmark::State &state) {
  BSymKey key(BSYM_ALG_SM4, std::string(reinterpret_cast<const char *>(kSm4Key), 16));
  EVP_CIPHER *cbc = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
  std::vector<unsigned char> in(kCbcBytes, 'x'), out(kCbcBytes + 16);
  paired(
      state,
      [&] {
        benchmark::DoNotOptimize(SEEncrypt(&key, in.data(), out.data(), kCbcBytes, BSYM_MODE_CBC));
        benchmark::ClobberMemory();
      },
      [&] {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int n = 0, last = 0;
        EVP_EncryptInit_ex2(ctx, cbc, kSm4Key, kIv, nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), kCbcBytes);
        EVP_EncryptFinal_ex(ctx, out.data() + n, &last);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::ClobberMemory();
      },
      kCbcBytes);
  EVP_CIPHER_free(cbc);
}
BENCHMARK(BM_Sm4Cbc);

constexpr int kOfbBytes = 1024;

void BM_Sm4Ofb8(benchmark::State &state) {
  BSymKey key(BSYM_ALG_SM4, std::string(reinterpret_cast<const char *>(kSm4Key), 16));
  EVP_CIPHER *ecb = EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr);
  std::vector<unsigned char> in(kOfbBytes, 'x'), out(kOfbBytes);
  paired(
      state,
      [&] {
        benchmark::DoNotOptimize(SEEncrypt(&key, in.data(), out.data(), kOfbBytes, BSYM_MODE_OFB8));
        benchmark::ClobberMemory();
      },
      [&] {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(ctx, ecb, kSm4Key, nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        unsigned char reg[16], block[16];
        std::memcpy(reg, kIv, 16);
        for (int i = 0; i < kOfbBytes; ++i) {
          int n = 0;
          EVP_EncryptUpdate(ctx, block, &n, reg, 16);
          std::memmove(reg, reg + 1, 15);
          reg[15] = block[0];
          out[i] = static_cast<unsigned char>(in[i] ^ block[0]);
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::ClobberMemory();
      },
      kOfbBytes);
  EVP_CIPHER_free(ecb);
}
BENCHMARK(BM_Sm4Ofb8);

}  // namespace
