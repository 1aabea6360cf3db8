// The software-crypto wrappers next to the same OpenSSL calls made
// directly, timed in pairs: signing and verification (1024 and 2048 bits),
// HMAC-SHA1 and the digest entry point over 1 KiB (MD5, SHA-1, SM3), DES
// OFB-8 over 4 KiB.
#define OPENSSL_SUPPRESS_DEPRECATED 1  // DES_ofb_encrypt, the direct DES path

#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "bench/paired.h"


namespace {

// Sets each crypto wrapper against a hand-written sequence of OpenSSL calls, handing both to
// paired() as two callables. pair() makes one RSA key per size and keeps it as an EVP_PKEY and as
// two BKey objects loaded from its DER. The signing and verifying benchmarks take the EVP_PKEY out
// of the BKey itself, so both sides work on the same loaded key. Keys, schedules and reference
// signatures are prepared before timing; contexts for the direct calls are created inside it.
struct Pair {
  EVP_PKEY *pkey;
  BKey pub, priv;
};

std::string der(EVP_PKEY *k, bool priv) {
  // The call with a null pointer only returns the length. The second call writes the bytes and
  // moves p forward, which is why p is a separate variable.
  int n = priv ? i2d_PrivateKey(k, nullptr) : i2d_PublicKey(k, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  unsigned char *p = reinterpret_cast<unsigned char *>(&out[0]);
  priv ? i2d_PrivateKey(k, &p) : i2d_PublicKey(k, &p);
  return out;
}

Pair &pair(int bits) {
  // The library may enter a benchmark several times to settle its iteration count, so keys are
  // kept between calls. A std::map never moves its elements, so a returned reference stays valid
  // when another size is added.
  static std::map<int, Pair> pairs;
  auto it = pairs.find(bits);
  if (it == pairs.end()) {
    EVP_PKEY *k = EVP_RSA_gen(static_cast<unsigned>(bits));
    it = pairs
             .emplace(bits, Pair{k, BKey(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, der(k, false)),
                                 BKey(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, der(k, true))})
             .first;
  }
  return it->second;
}

const std::string kData(256, 'd');
const std::string kMessage(1024, 'm');
const std::string kHmacKey = "hmac key of twenty b";

// ---- signing ------------------------------------------------------------------

void BM_Sign(benchmark::State &state) {
  Pair &p = pair(static_cast<int>(state.range(0)));
  // The envelope the key object holds: the same key, loaded the same way.
  EVP_PKEY *k = static_cast<EVP_PKEY *>(p.priv.Data());
  // This is the largest signature the key can give: 128 bytes for 1024 bits, 256 for 2048.
  std::vector<unsigned char> sig(static_cast<size_t>(EVP_PKEY_get_size(k)));
  paired(
      state, [&] { benchmark::DoNotOptimize(SESign(&p.priv, kData, BDIGEST_SHA1)); },
      [&] {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned n = 0;
        EVP_SignInit(ctx, EVP_sha1());
        EVP_SignUpdate(ctx, kData.data(), kData.size());
        EVP_SignFinal(ctx, sig.data(), &n, k);
        EVP_MD_CTX_free(ctx);
        // SESign hands back a string, so the direct side builds one as well and both pay for the
        // copy.
        benchmark::DoNotOptimize(std::string(reinterpret_cast<char *>(sig.data()), n));
      });
}
BENCHMARK(BM_Sign)->Arg(1024)->Arg(2048);

void BM_Verify(benchmark::State &state) {
  Pair &p = pair(static_cast<int>(state.range(0)));
  const std::string sig = SESign(&p.priv, kData, BDIGEST_SHA1);
  // Without this check a rejected signature would go unnoticed and the figures would describe the
  // failure path.
  if (!SEVerify(&p.pub, kData, sig, BDIGEST_SHA1)) state.SkipWithError("signature does not verify");
  EVP_PKEY *k = static_cast<EVP_PKEY *>(p.pub.Data());
  paired(
      state, [&] { benchmark::DoNotOptimize(SEVerify(&p.pub, kData, sig, BDIGEST_SHA1)); },
      [&] {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_VerifyInit(ctx, EVP_sha1());
        EVP_VerifyUpdate(ctx, kData.data(), kData.size());
        int ok = EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char *>(sig.data()),
                                 static_cast<unsigned>(sig.size()), k);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(ok);
      });
}
BENCHMARK(BM_Verify)->Arg(1024)->Arg(2048);

// ---- HMAC, digest --------------------------------------------------------------

void BM_HmacSha1(benchmark::State &state) {
  paired(
      state, [&] { benchmark::DoNotOptimize(SEHMAC_SHA1(kHmacKey, kMessage)); },
      [&] {
        unsigned char code[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        HMAC(EVP_sha1(), kHmacKey.data(), static_cast<int>(kHmacKey.size()),
             reinterpret_cast<const unsigned char *>(kMessage.data()), kMessage.size(), code, &n);
        // For SHA-1 n is 20, so only the first 20 bytes of the buffer are copied.
        benchmark::DoNotOptimize(std::string(reinterpret_cast<char *>(code), n));
      },
      static_cast<int64_t>(kMessage.size()));
}
BENCHMARK(BM_HmacSha1);


// The digest through its entry point, ordinal 20 (SEDigest is internal).
void BM_Digest(benchmark::State &state) {
  auto digest = reinterpret_cast<SoftDigest_fn>(ExportByOrdinal(QLCRYPT_ORDINAL_SoftDigest));
  // The lookup can yield null, and the timed call would jump through it, so the benchmark ends
  // here.
  if (!digest) {
    state.SkipWithError("ordinal 20 missing");
    return;
  }
  const int code = static_cast<int>(state.range(0));
  // Any code other than MD5 and SM3 falls through to SHA-1. A digest added to the Arg list needs
  // its own case here, or the two sides would compute different things.
  const EVP_MD *md = code == BDIGEST_MD5 ? EVP_md5() : code == BDIGEST_SM3 ? EVP_sm3() : EVP_sha1();
  paired(
      state,
      [&] {
        // 32 bytes fit the longest of the three digests: MD5 gives 16, SHA-1 20 and SM3 32.
        unsigned char out[32];
        int len = 0;
        char err[256];
        digest(reinterpret_cast<const unsigned char *>(kMessage.data()), static_cast<int>(kMessage.size()), code,
               out, &len, err);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_Digest(kMessage.data(), kMessage.size(), out, &n, md, nullptr);
        benchmark::DoNotOptimize(out);
      },
      static_cast<int64_t>(kMessage.size()));
}
BENCHMARK(BM_Digest)->Arg(BDIGEST_MD5)->Arg(BDIGEST_SHA1)->Arg(BDIGEST_SM3);

// ---- DES OFB-8 ------------------------------------------------------------------

constexpr int kDesBytes = 4096;

void BM_DesOfb8(benchmark::State &state) {
  BSymKey key(BSYM_ALG_DES, "8bytekey");
  DES_cblock k;
  std::memcpy(k, "8bytekey", 8);
  DES_key_schedule ks;
  // The unchecked form accepts the key without testing parity. DES key bytes carry odd parity, but
  // the letter t (0x74) has four bits set, so a checking call would refuse this key.
  DES_set_key_unchecked(&k, &ks);
  std::vector<unsigned char> in(kDesBytes, 'x'), out(kDesBytes);
  paired(
      state,
      [&] {
        benchmark::DoNotOptimize(SEEncrypt(&key, in.data(), out.data(), kDesBytes, BSYM_MODE_OFB8));
        benchmark::ClobberMemory();
      },
      [&] {
        // DES_ofb_encrypt updates the IV in place, so it is loaded afresh in each pass to keep the
        // output the same.
        DES_cblock iv;
        std::memcpy(iv, "morning ", 8);
        // With 8 bits of feedback, each output byte costs one full DES block operation, 4096 of
        // them per pass.
        DES_ofb_encrypt(in.data(), out.data(), 8, kDesBytes, &ks, &iv);
        benchmark::ClobberMemory();
      },
      kDesBytes);
}
BENCHMARK(BM_DesOfb8);

}  // namespace
