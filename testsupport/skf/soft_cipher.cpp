// Session keys, block ciphers, digests and handles of the software SKF module.
#include <openssl/rsa.h>

#include "qlcrypt/token/skf/internal/algorithms.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "testsupport/skf/soft_keys.h"

using namespace skfsoft;
using crypto::CipherCtx;
using crypto::PKey;
using crypto::PKeyCtx;

namespace skfsoft {

// PKCS#1 v1.5 decryption that reports every failure as an empty Secret, so a caller checks only
// the size of what comes back. Both callers here want a 16-byte SM4 key and refuse any other
// length.
Secret rsaDecrypt(EVP_PKEY *key, const unsigned char *in, size_t n) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  size_t len = 0;
  // The call with a null output only asks for an upper bound of the length: 256 for a 2048-bit
  // key, even if the plain text has 16 bytes. The resize after the second call cuts the buffer to
  // the true length.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in, n) != 1)
    return Secret();
  Secret out = Secret::zeros(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in, n) != 1) return Secret();
  out.str().resize(len);
  return out;
}

// Runs a whole message through SM4-ECB in one go. The result is empty on any failure: a key that
// is not 16 bytes, input that is not whole blocks where they are needed, or padding that does not
// check. The length goes to OpenSSL as an int, so the caller must bound n; SKF_ImportRSAKeyPair
// does so at 8192.
Secret sm4Ecb(bool encrypt, const Secret &key, const unsigned char *in, size_t n, bool pad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Padding can add up to one block when encrypting: 16 bytes in give 32 out, hence the 16 spare
  // bytes.
  Secret out = Secret::zeros(n + 16);
  int len = 0, fin = 0;
  if (key.size() != 16 || !ctx || EVP_CipherInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.bytes(), nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in, static_cast<int>(n)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin) != 1)
    return Secret();
  out.str().resize(static_cast<size_t>(len + fin));
  return out;
}

}  // namespace skfsoft

namespace {

// The device of a key or hash handle, still connected and present.
template <typename T>
SKF_ULONG present(State &s, T &obj) {
  // The object holds the number of its device handle, not a pointer, so the device is looked up
  // again at each use.
  DevObj *dev = s.devOf(obj.dev);
  if (!dev) return SAR_INVALIDHANDLEERR;
  // The function passed in does nothing; what counts is the error onDevice itself may return
  // before running it.
  return s.onDevice(*dev, [](Device &, bool &) { return SAR_OK; });
}

// Prepares a key handle for one encryption or decryption. The new context replaces the old one
// only after every step has worked, so a failed call leaves an earlier operation as it was, and a
// successful one abandons it.
SKF_ULONG cipherInit(SKF_HANDLE hKey, const BLOCKCIPHERPARAM &param, bool encrypt) {
  return guarded([&](State &s) {
    KeyObj *key = State::find(s.keys, hKey);
    if (!key) return SAR_INVALIDHANDLEERR;
    if (SKF_ULONG rv = present(s, *key)) return rv;
    const bool cbc = key->alg == SGD_SM4_CBC;
    // CBC needs an IV of exactly one block, 16 bytes. ECB takes no IV, but a length beyond
    // MAX_IV_LEN is refused all the same.
    if ((cbc && param.IVLen != 16) || param.IVLen > MAX_IV_LEN || param.PaddingType > SKF_PKCS5_PADDING)
      return SAR_INVALIDPARAMERR;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key->key.bytes(),
                                  cbc ? param.IV : nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), param.PaddingType == SKF_PKCS5_PADDING) != 1)
      return SAR_FAIL;
    key->ctx = std::move(ctx);
    // Kept for cipherStep, which refuses a step in the other direction and chooses its error code
    // by the padding.
    key->encrypt = encrypt;
    key->pad = param.PaddingType == SKF_PKCS5_PADDING;
    return SAR_OK;
  });
}

// One step of a started cipher (update, final, or both for a whole
// operation), run on a copy so that a length query or a short buffer leaves
// the operation as it was; the operation ends after its final step.
SKF_ULONG cipherStep(SKF_HANDLE hKey, bool encrypt, const SKF_BYTE *in, SKF_ULONG inLen, bool update, bool final,
                     SKF_BYTE *out, SKF_ULONG *outLen) {
  return guarded([&](State &s) {
    KeyObj *key = State::find(s.keys, hKey);
    if (!key) return SAR_INVALIDHANDLEERR;
    if (!outLen || (update && !in && inLen)) return SAR_INVALIDPARAMERR;
    if (SKF_ULONG rv = present(s, *key)) return rv;
    // There is no context before the first init nor after a final step, so each new operation
    // needs its own init call.
    if (!key->ctx || key->encrypt != encrypt) return SAR_NOTINITIALIZEERR;
    // At most 16 MiB (16777216 bytes) a call, which keeps the cast to int and the sum inLen + 32
    // from overflowing.
    if (inLen > (1u << 24)) return SAR_INDATALENERR;
    CipherCtx copy(EVP_CIPHER_CTX_new());
    if (!copy || EVP_CIPHER_CTX_copy(copy.get(), key->ctx.get()) != 1) return SAR_FAIL;
    // Room for one block held back from earlier updates and one more that the final step may add.
    Secret result = Secret::zeros(inLen + 32);
    int n = 0, m = 0;
    if (update && inLen && EVP_CipherUpdate(copy.get(), result.data(), &n, in, static_cast<int>(inLen)) != 1)
      return SAR_FAIL;
    // Without padding, or when encrypting, the final step fails because the data are not whole
    // blocks. When decrypting with padding, a bad length and bad padding both give
    // SAR_DECRYPTPADERR.
    if (final && EVP_CipherFinal_ex(copy.get(), result.data() + n, &m) != 1)
      return encrypt || !key->pad ? SAR_INDATALENERR : SAR_DECRYPTPADERR;
    result.str().resize(static_cast<size_t>(n + m));
    // The result is already cut to its exact size, so a query learns the true length: one padded
    // block that holds 5 bytes of text gives 5, not 16.
    const SKF_ULONG rv = giveBytes(result.str(), out, outLen);
    // A length query succeeds with a null out and must stop here; going on would advance the
    // operation and lose the bytes the caller has not received.
    if (rv != SAR_OK || !out) return rv;
    if (final) key->ctx.reset();
    else key->ctx = std::move(copy);
    return SAR_OK;
  });
}

// Serves the one-call digest, the update and the final step. Unlike cipherStep it works on the
// context itself, not on a copy, so everything that can send the caller back for a second try is
// checked before any data go in.
SKF_ULONG hashStep(SKF_HANDLE hHash, const SKF_BYTE *in, SKF_ULONG inLen, bool final, SKF_BYTE *out,
                   SKF_ULONG *outLen) {
  return guarded([&](State &s) {
    HashObj *h = State::find(s.hashes, hHash);
    if (!h) return SAR_INVALIDHANDLEERR;
    if ((!in && inLen) || (final && !outLen)) return SAR_INVALIDPARAMERR;
    if (SKF_ULONG rv = present(s, *h)) return rv;
    // The context is gone once the digest has been given. The handle then stays useless until it
    // is closed, as SKF_DigestInit makes a new handle each time.
    if (!h->md) return SAR_HASHOBJERR;
    const SKF_ULONG size = static_cast<SKF_ULONG>(EVP_MD_CTX_get_size(h->md.get()));
    // This must come before the update: SKF_Digest called first for the length and then for the
    // value would otherwise hash its data twice.
    if (final && (!out || *outLen < size)) {
      const bool query = !out;
      *outLen = size;
      return query ? SAR_OK : SAR_BUFFER_TOO_SMALL;
    }
    if (inLen && EVP_DigestUpdate(h->md.get(), in, inLen) != 1) return SAR_HASHERR;
    if (!final) return SAR_OK;
    unsigned len = 0;
    if (EVP_DigestFinal_ex(h->md.get(), out, &len) != 1) return SAR_HASHERR;
    *outLen = len;
    h->md.reset();
    return SAR_OK;
  });
}

}  // namespace

// Unwraps a session key with the container's encryption key pair and gives a handle to it. The key
// belongs to the device handle, so it stays usable after the container or application handle is
// closed, until SKF_CloseHandle or SKF_DisConnectDev.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ImportSessionKey(SKF_HCONTAINER hContainer, SKF_ULONG ulAlgId,
                                                     SKF_BYTE *pbWrapedData, SKF_ULONG ulWrapedLen, SKF_HANDLE *phKey) {
  return guarded([&](State &s) {
    if (!pbWrapedData || !phKey || ulWrapedLen == 0) return SAR_INVALIDPARAMERR;
    // SM1 and SSF33 are ciphers of hardware this module does not have.
    if (ulAlgId != SGD_SM4_ECB && ulAlgId != SGD_SM4_CBC) return SAR_NOTSUPPORTYETERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      PKey key = privateKey(c, false);
      if (!key) return SAR_KEYNOTFOUNTERR;
      Secret plain;
      if (c.container->type == CONTAINER_TYPE_ECC) {
        const std::string der = token::skf::cipherDer(pbWrapedData, ulWrapedLen);
        if (der.empty()) return SAR_INDATALENERR;
        plain = token::skf::sm2Decrypt(key.get(), der);
      } else {
        plain = rsaDecrypt(key.get(), pbWrapedData, ulWrapedLen);
      }
      // One check for both branches: an SM4 key has 16 bytes, and the empty result of a failed
      // rsaDecrypt is caught here too.
      if (plain.size() != 16) return SAR_INDATAERR;
      const uintptr_t h = s.next();
      KeyObj &k = s.keys[h];
      // This link lets SKF_DisConnectDev find the key and drop it with its device.
      k.dev = c.app->dev;
      k.alg = ulAlgId;
      k.key = plain;
      *phKey = reinterpret_cast<SKF_HANDLE>(h);
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_EncryptInit(SKF_HANDLE hKey, BLOCKCIPHERPARAM EncryptParam) {
  return cipherInit(hKey, EncryptParam, true);
}

// Update and final in one call, so the operation ends with it and the next message needs
// SKF_EncryptInit again. With padding, 16 bytes of data give 32.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_Encrypt(SKF_HANDLE hKey, SKF_BYTE *pbData, SKF_ULONG ulDataLen,
                                            SKF_BYTE *pbEncryptedData, SKF_ULONG *pulEncryptedLen) {
  return cipherStep(hKey, true, pbData, ulDataLen, true, true, pbEncryptedData, pulEncryptedLen);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DecryptInit(SKF_HANDLE hKey, BLOCKCIPHERPARAM DecryptParam) {
  return cipherInit(hKey, DecryptParam, false);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_Decrypt(SKF_HANDLE hKey, SKF_BYTE *pbEncryptedData, SKF_ULONG ulEncryptedLen,
                                            SKF_BYTE *pbData, SKF_ULONG *pulDataLen) {
  return cipherStep(hKey, false, pbEncryptedData, ulEncryptedLen, true, true, pbData, pulDataLen);
}

// With padding on, the last whole block is held back, as it may be the padded one: 32 bytes in
// give 16 out at first, and SKF_DecryptFinal gives the rest.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DecryptUpdate(SKF_HANDLE hKey, SKF_BYTE *pbEncryptedData, SKF_ULONG ulEncryptedLen,
                                                  SKF_BYTE *pbData, SKF_ULONG *pulDataLen) {
  return cipherStep(hKey, false, pbEncryptedData, ulEncryptedLen, true, false, pbData, pulDataLen);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DecryptFinal(SKF_HANDLE hKey, SKF_BYTE *pbDecryptedData,
                                                 SKF_ULONG *pulDecryptedDataLen) {
  return cipherStep(hKey, false, nullptr, 0, false, true, pbDecryptedData, pulDecryptedDataLen);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DigestInit(SKF_DEVHANDLE hDev, SKF_ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey,
                                               unsigned char *pucID, SKF_ULONG ulIDLen, SKF_HANDLE *phHash) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    if (!phHash || (!pucID && ulIDLen)) return SAR_INVALIDPARAMERR;
    const EVP_MD *md = ulAlgID == SGD_SM3 ? EVP_sm3() : ulAlgID == SGD_SHA1 ? EVP_sha1()
                                                      : ulAlgID == SGD_SHA256 ? EVP_sha256() : nullptr;
    if (!md) return SAR_NOTSUPPORTYETERR;
    return s.onDevice(*dev, [&](Device &, bool &) {
      crypto::MdCtx ctx(EVP_MD_CTX_new());
      if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return SAR_FAIL;
      // A public key given with SHA-1 or SHA-256 is ignored; the prefix belongs to SM3 signatures
      // only.
      if (pPubKey && ulAlgID == SGD_SM3) {
        // The signer's Z first; without an identity the default one.
        PKey key(token::skf::keyFromEccPublicBlob(*pPubKey));
        const std::string id = ulIDLen ? std::string(reinterpret_cast<char *>(pucID), ulIDLen) : "1234567812345678";
        const std::string z = key ? token::skf::sm2Z(key.get(), id) : std::string();
        // Empty both when the key blob cannot be read and when no Z comes out of it; either way
        // the caller's arguments are blamed.
        if (z.empty()) return SAR_INVALIDPARAMERR;
        if (EVP_DigestUpdate(ctx.get(), z.data(), z.size()) != 1) return SAR_FAIL;
      }
      const uintptr_t h = s.next();
      HashObj &hash = s.hashes[h];
      hash.dev = reinterpret_cast<uintptr_t>(hDev);
      hash.md = std::move(ctx);
      *phHash = reinterpret_cast<SKF_HANDLE>(h);
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_Digest(SKF_HANDLE hHash, SKF_BYTE *pbData, SKF_ULONG ulDataLen,
                                           SKF_BYTE *pbHashData, SKF_ULONG *pulHashLen) {
  return hashStep(hHash, pbData, ulDataLen, true, pbHashData, pulHashLen);
}

// The null outputs are allowed because hashStep looks at them only in a final step.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DigestUpdate(SKF_HANDLE hHash, SKF_BYTE *pbData, SKF_ULONG ulDataLen) {
  return hashStep(hHash, pbData, ulDataLen, false, nullptr, nullptr);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DigestFinal(SKF_HANDLE hHash, SKF_BYTE *pHashData, SKF_ULONG *pulHashLen) {
  return hashStep(hHash, nullptr, 0, true, pHashData, pulHashLen);
}

// Looks in the tables of session keys and hashes only; devices, applications and containers have
// close calls of their own. erase returns the number of entries removed, so closing a handle twice
// gives SAR_INVALIDHANDLEERR.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_CloseHandle(SKF_HANDLE hHandle) {
  return guarded([&](State &s) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(hHandle);
    return s.keys.erase(h) || s.hashes.erase(h) ? SAR_OK : SAR_INVALIDHANDLEERR;
  });
}
