/*
 * Converts freshly made OpenSSL keys, signatures and ciphers into the packed SKF structures and
 * back, and expects the same value to come out. It then alters a structure one aspect at a time
 * and expects the reader to refuse it with a null key, an empty string or false. The small helpers
 * compare raw bytes and the zero half of a field, and one signs a ready-made hash value for the
 * signature and Z tests. Raw key pointers returned by the readers go straight into PKey, which
 * frees them even when an expectation fails.
 */
#include "qlcrypt/token/skf/internal/blobs.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/sm2_key.h"

namespace token::skf {
namespace {

using crypto::PKey;
using crypto::PKeyCtx;

// The length is passed along, so zero bytes inside the range stay in the string and do not end it.
std::string bytes(const unsigned char *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); }
bool allZero(const unsigned char *p, size_t n) { return std::all_of(p, p + n, [](unsigned char c) { return !c; }); }

// The raw SM2 signature of the 32-byte value e (what a key signs).
std::string signE(EVP_PKEY *key, const std::string &e) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // Large enough for any SM2 signature in DER: two integers of at most 33 bytes with 2 bytes of
  // head each, and 2 for the SEQUENCE, make 72. The length goes in as the capacity and comes out
  // as the size written.
  unsigned char sig[80];
  size_t len = sizeof sig;
  // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so
  // compiles only in functions returning void.
  EXPECT_TRUE(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
              EVP_PKEY_sign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char *>(e.data()), e.size()) == 1);
  return bytes(sig, len);
}

TEST(SkfBlobs, Sm2PublicKeysRightAlignedAndChecked) {
  PKey key(crypto::sm2Generate());
  ECCPUBLICKEYBLOB blob;
  ASSERT_TRUE(eccPublicBlob(key.get(), blob));
  EXPECT_EQ(blob.BitLen, 256u);
  EXPECT_TRUE(allZero(blob.XCoordinate, 32) && allZero(blob.YCoordinate, 32));
  const std::string point = crypto::sm2Point(key.get());
  // The point string has one format byte first, so X is at offsets 1 to 32 and Y at 33 to 64.
  EXPECT_EQ(bytes(blob.XCoordinate + 32, 32), point.substr(1, 32));
  EXPECT_EQ(bytes(blob.YCoordinate + 32, 32), point.substr(33, 32));
  PKey back(keyFromEccPublicBlob(blob));
  ASSERT_TRUE(back);
  EXPECT_EQ(crypto::sm2Point(back.get()), point);

  // One way to spoil a good blob. The two width cases touch the last padding byte of X (31) and
  // the first of Y (0), so a reader must check the padding from end to end. Flipping the lowest
  // bit of Y leaves the curve, since an X has at most two matching Y values.
  struct Damage {
    const char *what;
    void (*apply)(ECCPUBLICKEYBLOB &);
  } damages[] = {
      {"bit length 512", [](ECCPUBLICKEYBLOB &b) { b.BitLen = 512; }},
      {"bit length 0", [](ECCPUBLICKEYBLOB &b) { b.BitLen = 0; }},
      {"X wider than 32 bytes", [](ECCPUBLICKEYBLOB &b) { b.XCoordinate[31] = 1; }},
      {"Y wider than 32 bytes", [](ECCPUBLICKEYBLOB &b) { b.YCoordinate[0] = 1; }},
      {"off the curve", [](ECCPUBLICKEYBLOB &b) { b.YCoordinate[63] ^= 1; }},
  };
  for (const auto &d : damages) {
    SCOPED_TRACE(d.what);
    // A fresh copy per case, so that a refusal can come from this damage alone.
    ECCPUBLICKEYBLOB bad = blob;
    d.apply(bad);
    EXPECT_EQ(PKey(keyFromEccPublicBlob(bad)), nullptr);
  }
}

TEST(SkfBlobs, Sm2PrivateKeys) {
  PKey key(crypto::sm2Generate());
  ECCPRIVATEKEYBLOB blob;
  ASSERT_TRUE(eccPrivateBlob(key.get(), blob));
  EXPECT_TRUE(allZero(blob.PrivateKey, 32));
  PKey back(keyFromEccPrivateBlob(blob));
  ASSERT_TRUE(back);
  EXPECT_EQ(crypto::sm2Point(back.get()), crypto::sm2Point(key.get()));
  ECCPRIVATEKEYBLOB wide = blob;
  wide.PrivateKey[0] = 1;
  EXPECT_EQ(PKey(keyFromEccPrivateBlob(wide)), nullptr);
  ECCPRIVATEKEYBLOB zero{};
  // The length is made valid so that the zero number itself is what gets refused: zero is no
  // private key.
  zero.BitLen = 256;
  EXPECT_EQ(PKey(keyFromEccPrivateBlob(zero)), nullptr);
}

TEST(SkfBlobs, SignaturesToDerAndBack) {
  PKey key(crypto::sm2Generate());
  const std::string e(32, '\x5a');
  const std::string der = signE(key.get(), e);
  ECCSIGNATUREBLOB blob;
  ASSERT_TRUE(signatureBlob(der, blob));
  EXPECT_TRUE(allZero(blob.r, 32) && allZero(blob.s, 32));
  // Comparing bytes is enough here, as DER has exactly one encoding for a pair of integers.
  EXPECT_EQ(signatureDer(blob), der);

  // A short r (leading zero bytes) keeps its value.
  ECCSIGNATUREBLOB small{};
  small.r[63] = 7;
  small.s[63] = 9;
  const std::string smallDer = signatureDer(small);
  // A SEQUENCE of 6 bytes holding two one-byte integers, 7 and 9: the 63 zero bytes before each
  // are not encoded.
  EXPECT_EQ(smallDer, std::string("\x30\x06\x02\x01\x07\x02\x01\x09", 8));
  ECCSIGNATUREBLOB again;
  ASSERT_TRUE(signatureBlob(smallDer, again));
  // The whole structure is compared and again starts uninitialised, so signatureBlob has to write
  // the zero padding as well as the numbers.
  EXPECT_EQ(std::memcmp(&again, &small, sizeof small), 0);

  ECCSIGNATUREBLOB zeroR = blob;
  std::memset(zeroR.r, 0, sizeof zeroR.r);
  ECCSIGNATUREBLOB wideS = blob;
  wideS.s[0] = 1;
  EXPECT_EQ(signatureDer(zeroR), "");
  EXPECT_EQ(signatureDer(wideS), "");
  // One byte after a complete SEQUENCE is enough for a refusal.
  EXPECT_FALSE(signatureBlob(der + "x", blob));
  EXPECT_FALSE(signatureBlob("", blob));
}

TEST(SkfBlobs, CipherBlobsAreC1C3C2OfTheDer) {
  PKey key(crypto::sm2Generate());
  const std::string plain = "sixteen byte key";
  const std::string der = sm2Encrypt(key.get(), reinterpret_cast<const unsigned char *>(plain.data()), plain.size());
  ASSERT_FALSE(der.empty());
  const std::string blob = cipherBlob(der);
  // The head is 64 + 64 + 32 + 4 = 164 bytes, so 16 bytes of plain text give a blob of 180; SM2
  // cipher text (C2) is as long as its plain text.
  ASSERT_EQ(blob.size(), kCipherBlobHead + plain.size());
  const auto *b = reinterpret_cast<const ECCCIPHERBLOB *>(blob.data());
  SKF_ULONG n;
  // Copied out because a string's bytes carry no alignment promise for a 4-byte integer.
  std::memcpy(&n, blob.data() + offsetof(ECCCIPHERBLOB, CipherLen), sizeof n);
  EXPECT_EQ(n, plain.size());
  EXPECT_TRUE(allZero(b->XCoordinate, 32) && allZero(b->YCoordinate, 32));
  const auto *raw = reinterpret_cast<const unsigned char *>(blob.data());
  EXPECT_EQ(cipherDer(raw, blob.size()), der);
  EXPECT_EQ(sm2Decrypt(key.get(), cipherDer(raw, blob.size())).str(), plain);

  // A one-byte cipher still fills the declared structure.
  const std::string one = cipherBlob(sm2Encrypt(key.get(), raw, 1));
  // 164 + 1 = 165, the declared size with its single cipher byte.
  EXPECT_EQ(one.size(), sizeof(ECCCIPHERBLOB));

  // A stated length set against the bytes on offer. With the 180-byte blob, 17 would need 181
  // bytes, and 16 with only 179 on offer falls one short; the last case ends inside the 164-byte
  // head, before any cipher.
  struct Bad {
    const char *what;
    SKF_ULONG cipherLen;
    size_t available;
  } bads[] = {
      {"CipherLen beyond the bytes", 17, blob.size()},
      {"bytes cut short", 16, blob.size() - 1},
      {"no cipher", 0, blob.size()},
      {"above the bound", kMaxSm2Cipher + 1, blob.size()},
      {"shorter than the head", 16, kCipherBlobHead - 1},
  };
  for (const auto &c : bads) {
    SCOPED_TRACE(c.what);
    std::string copy = blob;
    std::memcpy(&copy[offsetof(ECCCIPHERBLOB, CipherLen)], &c.cipherLen, sizeof c.cipherLen);
    EXPECT_EQ(cipherDer(reinterpret_cast<const unsigned char *>(copy.data()), c.available), "");
  }
  EXPECT_EQ(cipherDer(nullptr, 1000), "");
  // The DER must be the whole input: one byte too many is refused here, one too few on the next
  // line.
  EXPECT_EQ(cipherBlob(der + std::string(1, '\0')), "");
  EXPECT_EQ(cipherBlob(der.substr(0, der.size() - 1)), "");
}

TEST(SkfBlobs, RsaPublicKeys) {
  PKey key(EVP_RSA_gen(1024));
  RSAPUBLICKEYBLOB blob;
  ASSERT_TRUE(rsaPublicBlob(key.get(), blob));
  EXPECT_EQ(blob.AlgID, SGD_RSA);
  EXPECT_EQ(blob.BitLen, 1024u);
  EXPECT_TRUE(allZero(blob.Modulus, 128));
  // 65537, the exponent EVP_RSA_gen uses, in 4 big-endian bytes. The explicit length is needed
  // because the literal starts with a NUL.
  EXPECT_EQ(bytes(blob.PublicExponent, 4), std::string("\x00\x01\x00\x01", 4));
  PKey back(keyFromRsaPublicBlob(blob));
  ASSERT_TRUE(back);
  EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);

  // A maker's left-aligned modulus reads the same.
  RSAPUBLICKEYBLOB left = blob;
  // Moves the 128 modulus bytes from the second half of the 256-byte field to the first; the
  // second half is then cleared, or the field would hold the modulus twice.
  std::memmove(left.Modulus, blob.Modulus + 128, 128);
  std::memset(left.Modulus + 128, 0, 128);
  PKey fromLeft(keyFromRsaPublicBlob(left));
  ASSERT_TRUE(fromLeft);
  EXPECT_EQ(EVP_PKEY_eq(fromLeft.get(), key.get()), 1);

  // Four refusals: 4096 bits exceed the 2048 the field holds; a stray byte at index 3 fits neither
  // alignment; the exponent 00 01 00 00 is 65536, an even number; and 1000 bits are below the 1024
  // minimum.
  RSAPUBLICKEYBLOB big = blob, stray = blob, even = blob, odd = blob;
  big.BitLen = 4096;
  stray.Modulus[3] = 1;
  even.PublicExponent[3] = 0;
  odd.BitLen = 1000;
  for (const auto *bad : {&big, &stray, &even, &odd}) EXPECT_EQ(PKey(keyFromRsaPublicBlob(*bad)), nullptr);
}

TEST(SkfBlobs, EnvelopedKeyPairsOpenOnlyForTheirSigningKey) {
  PKey sign(crypto::sm2Generate()), pair(crypto::sm2Generate()), other(crypto::sm2Generate());
  const std::string blob = envelopedKeyBlob(pair.get(), sign.get());
  // The structure counts one cipher byte, while the wrapped SM4 key has 16, so 15 bytes follow it:
  // 373 + 15 = 388.
  ASSERT_EQ(blob.size(), sizeof(ENVELOPEDKEYBLOB) + 15);
  const auto *b = reinterpret_cast<const ENVELOPEDKEYBLOB *>(blob.data());
  EXPECT_EQ(b->Version, 1u);
  EXPECT_EQ(b->ulSymmAlgID, SGD_SM4_ECB);
  EXPECT_EQ(b->ulBits, 256u);
  const auto *raw = reinterpret_cast<const unsigned char *>(blob.data());
  PKey opened(openEnvelopedKeyBlob(raw, blob.size(), sign.get()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(crypto::sm2Point(opened.get()), crypto::sm2Point(pair.get()));

  EXPECT_EQ(PKey(openEnvelopedKeyBlob(raw, blob.size(), other.get())), nullptr);
  EXPECT_EQ(PKey(openEnvelopedKeyBlob(raw, blob.size() - 1, sign.get())), nullptr);
  std::string otherPub = blob;
  // The carried public key is valid but not the pair's. The private key still decrypts, so only
  // the check of one against the other can refuse this blob.
  ASSERT_TRUE(eccPublicBlob(other.get(), reinterpret_cast<ENVELOPEDKEYBLOB *>(&otherPub[0])->PubKey));
  EXPECT_EQ(PKey(openEnvelopedKeyBlob(reinterpret_cast<const unsigned char *>(otherPub.data()), otherPub.size(),
                                      sign.get())),
            nullptr);
  std::string cbc = blob;
  reinterpret_cast<ENVELOPEDKEYBLOB *>(&cbc[0])->ulSymmAlgID = SGD_SM4_CBC;
  EXPECT_EQ(PKey(openEnvelopedKeyBlob(reinterpret_cast<const unsigned char *>(cbc.data()), cbc.size(), sign.get())),
            nullptr);
}

// SM2 signs e = SM3(Z || message). The test builds e from sm2Z by hand and signs it raw, then lets
// OpenSSL verify over the message with its own Z, so the signature holds only if both Z values
// agree.
TEST(SkfBlobs, ZIsTheOneOpenSslSignsWith) {
  PKey key(crypto::sm2Generate());
  const std::string id = "1234567812345678", msg = "message to sign";
  const std::string z = sm2Z(key.get(), id);
  ASSERT_EQ(z.size(), 32u);
  unsigned char e[32];
  unsigned len = 0;
  crypto::MdCtx md(EVP_MD_CTX_new());
  ASSERT_TRUE(EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) == 1 && EVP_DigestUpdate(md.get(), z.data(), 32) == 1 &&
              EVP_DigestUpdate(md.get(), msg.data(), msg.size()) == 1 && EVP_DigestFinal_ex(md.get(), e, &len) == 1);
  const std::string sig = signE(key.get(), bytes(e, 32));

  crypto::MdCtx verify(EVP_MD_CTX_new());
  // Set by EVP_DigestVerifyInit and owned by the digest context, so it is not freed here.
  EVP_PKEY_CTX *pctx = nullptr;
  ASSERT_EQ(EVP_DigestVerifyInit(verify.get(), &pctx, EVP_sm3(), nullptr, key.get()), 1);
  // The identity has to be set before any message data is hashed, because Z goes into the digest
  // first.
  ASSERT_GT(EVP_PKEY_CTX_set1_id(pctx, id.data(), static_cast<int>(id.size())), 0);
  EXPECT_EQ(EVP_DigestVerify(verify.get(), reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char *>(msg.data()), msg.size()),
            1);
  EXPECT_NE(sm2Z(key.get(), "another id"), z);
  // Z starts with the identity's length in bits as a 16-bit number: 8191 bytes are 65528 bits and
  // fit, 8192 are 65536 and do not.
  EXPECT_EQ(sm2Z(key.get(), std::string(8192, 'i')), "");
}

}  // namespace
}  // namespace token::skf
