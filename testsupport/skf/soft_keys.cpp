// Key pairs, certificates and signatures of the software SKF module.
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/token/skf/internal/algorithms.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "testsupport/skf/soft_keys.h"

using namespace skfsoft;
using crypto::PKey;
using crypto::PKeyCtx;

namespace skfsoft {

// The form in which a public key is kept in a container: the curve point for SM2, the DER of
// SubjectPublicKeyInfo for RSA. publicKey reads it back and must be given the same type.
std::string publicBytes(SKF_ULONG type, EVP_PKEY *key) {
  return type == CONTAINER_TYPE_ECC ? crypto::sm2Point(key) : crypto::derOf(key, i2d_PUBKEY);
}

PKey publicKey(SKF_ULONG type, const std::string &bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  // An empty field means that the container has no such key pair; the callers turn the null into
  // SAR_KEYNOTFOUNTERR.
  if (bytes.empty()) return nullptr;
  if (type == CONTAINER_TYPE_ECC) {
    size_t used = 0;
    return PKey(crypto::sm2ReadPublic(p, bytes.size(), &used));
  }
  return PKey(d2i_PUBKEY(nullptr, &p, static_cast<long>(bytes.size())));
}

// The text a private key is wrapped with and must be unwrapped with. privateKey and storeKeyPair
// both build it here; any change to it would leave the keys already stored unreadable.
static std::string sealBinding(const ContainerCall &c, bool sign) {
  return c.binding + '\0' + c.con->name + (sign ? "\0sign" : "\0enc");
}

// Unwraps the signing or the encryption key with the application key of the login. Null means no
// such key, no application key or a failed unwrapping, so callers run needUser first to tell a
// missing login from a missing key.
PKey privateKey(const ContainerCall &c, bool sign) {
  const std::string &sealed = sign ? c.container->signPriv : c.container->encPriv;
  if (sealed.empty() || c.app->appKey.empty()) return nullptr;
  return tessel::unwrapPrivateKey(c.app->appKey, sealBinding(c, sign), sealed);
}

// Puts a key pair into the signing or the encryption place of the container, over any pair already
// there. It changes only the container in memory: the caller must set write to have it saved, and
// must have checked that the type fits.
bool storeKeyPair(ContainerCall &c, bool sign, SKF_ULONG type, EVP_PKEY *pair) {
  std::string sealed, pub = publicBytes(type, pair);
  // Everything that can fail comes before the first assignment, so a failure leaves the container
  // with its old pair and type.
  if (pub.empty() || !tessel::wrapPrivateKey(c.app->appKey, sealBinding(c, sign), pair, sealed)) return false;
  c.container->type = type;
  (sign ? c.container->signPub : c.container->encPub) = pub;
  (sign ? c.container->signPriv : c.container->encPriv) = sealed;
  return true;
}

// The flag is tested besides the key because an admin login also fills appKey, and that alone must
// not open the user's keys.
SKF_ULONG needUser(const ContainerCall &c) {
  return c.app->user && !c.app->appKey.empty() ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
}

}  // namespace skfsoft

namespace {

// A container of the type or none yet.
bool takesType(const Container &c, SKF_ULONG type) { return c.type == CONTAINER_TYPE_NONE || c.type == type; }

}  // namespace

// Makes a new signing pair inside the container; the private half is stored wrapped and only the
// public half is given out. Calling it again on an ECC container replaces the signing pair.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GenECCKeyPair(SKF_HCONTAINER hContainer, SKF_ULONG ulAlgId,
                                                  ECCPUBLICKEYBLOB *pBlob) {
  return guarded([&](State &s) {
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (!token::skf::isSm2Id(ulAlgId)) return SAR_NOTSUPPORTYETERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &write) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      // A container holds keys of one type, as its single type field tells how both public keys
      // are to be read.
      if (!takesType(*c.container, CONTAINER_TYPE_ECC)) return SAR_KEYUSAGEERR;
      PKey pair(crypto::sm2Generate());
      ECCPUBLICKEYBLOB blob;
      // The blob is built before the pair is stored, so a pair that cannot be reported to the
      // caller is not kept.
      if (!pair || !token::skf::eccPublicBlob(pair.get(), blob) ||
          !storeKeyPair(c, true, CONTAINER_TYPE_ECC, pair.get()))
        return SAR_FAIL;
      *pBlob = blob;
      write = true;
      return SAR_OK;
    });
  });
}

// The RSA counterpart of SKF_GenECCKeyPair, with the same rules for login and type. Only 1024 and
// 2048 bits are accepted, the sizes SKF_ImportRSAKeyPair also demands.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GenRSAKeyPair(SKF_HCONTAINER hContainer, SKF_ULONG ulBitsLen,
                                                  RSAPUBLICKEYBLOB *pBlob) {
  return guarded([&](State &s) {
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_MODULUSLENERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &write) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      if (!takesType(*c.container, CONTAINER_TYPE_RSA)) return SAR_KEYUSAGEERR;
      PKey pair(EVP_RSA_gen(ulBitsLen));
      RSAPUBLICKEYBLOB blob;
      if (!pair || !token::skf::rsaPublicBlob(pair.get(), blob)) return SAR_GENRSAKEYERR;
      if (!storeKeyPair(c, true, CONTAINER_TYPE_RSA, pair.get())) return SAR_FAIL;
      *pBlob = blob;
      write = true;
      return SAR_OK;
    });
  });
}

// Brings in an encryption pair made elsewhere, enveloped for the container's signing key. The
// signing pair must therefore exist first, and it must be the one the envelope was made for.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ImportECCKeyPair(SKF_HCONTAINER hContainer, ENVELOPEDKEYBLOB *pEnvelopedKeyBlob) {
  return guarded([&](State &s) {
    if (!pEnvelopedKeyBlob) return SAR_INVALIDPARAMERR;
    // The blob carries no length of its own: its cipher must be the one
    // wrapped SM4 key, so that nothing past it is read.
    if (pEnvelopedKeyBlob->ECCCipherBlob.CipherLen != 16) return SAR_INDATALENERR;
    if (pEnvelopedKeyBlob->Version != 1 || pEnvelopedKeyBlob->ulSymmAlgID != SGD_SM4_ECB) return SAR_NOTSUPPORTYETERR;
    // The bytes that may be read from the caller's pointer: all that comes before the cipher blob,
    // the head of that blob, and the 16 bytes of cipher checked above.
    const size_t available = offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) + token::skf::kCipherBlobHead + 16;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &write) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      if (c.container->type != CONTAINER_TYPE_ECC) return SAR_KEYUSAGEERR;
      PKey sign = privateKey(c, true);
      if (!sign) return SAR_KEYNOTFOUNTERR;
      PKey pair(token::skf::openEnvelopedKeyBlob(reinterpret_cast<const unsigned char *>(pEnvelopedKeyBlob), available,
                                                 sign.get()));
      if (!pair) return SAR_INDATAERR;
      // False selects the encryption place; the signing pair that opened the envelope stays as it
      // is.
      if (!storeKeyPair(c, false, CONTAINER_TYPE_ECC, pair.get())) return SAR_FAIL;
      write = true;
      return SAR_OK;
    });
  });
}

// Brings in an RSA encryption pair in two layers: the container's signing key opens a 16-byte SM4
// key, and that key opens the DER of the private key. As with ECC, the signing pair must be there
// first.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ImportRSAKeyPair(SKF_HCONTAINER hContainer, SKF_ULONG ulSymAlgId,
                                                     SKF_BYTE *pbWrappedKey, SKF_ULONG ulWrappedKeyLen,
                                                     SKF_BYTE *pbEncryptedData, SKF_ULONG ulEncryptedDataLen) {
  return guarded([&](State &s) {
    // The upper bounds matter as well as the zero checks: the encrypted length is later cast to
    // int in sm4Ecb.
    if (!pbWrappedKey || !pbEncryptedData || ulWrappedKeyLen == 0 || ulWrappedKeyLen > MAX_RSA_MODULUS_LEN ||
        ulEncryptedDataLen == 0 || ulEncryptedDataLen > 8192)
      return SAR_INVALIDPARAMERR;
    if (ulSymAlgId != SGD_SM4_ECB) return SAR_NOTSUPPORTYETERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &write) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      if (c.container->type != CONTAINER_TYPE_RSA) return SAR_KEYUSAGEERR;
      PKey sign = privateKey(c, true);
      if (!sign) return SAR_KEYNOTFOUNTERR;
      const Secret key = rsaDecrypt(sign.get(), pbWrappedKey, ulWrappedKeyLen);
      // An empty result of a failed decryption ends here too, before the key is used.
      if (key.size() != 16) return SAR_RSADECERR;
      const Secret der = sm4Ecb(false, key, pbEncryptedData, ulEncryptedDataLen, true);
      const auto *p = der.bytes();
      PKey pair(der.empty() ? nullptr : d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
      const int bits = pair ? EVP_PKEY_get_bits(pair.get()) : 0;
      // d2i_PrivateKey moves p past what it has read, so p short of the end means extra bytes
      // after the key, which are refused.
      if (!pair || p != der.bytes() + der.size() || (bits != 1024 && bits != 2048)) return SAR_INDATAERR;
      if (!storeKeyPair(c, false, CONTAINER_TYPE_RSA, pair.get())) return SAR_FAIL;
      write = true;
      return SAR_OK;
    });
  });
}

// Needs no login, since the public halves are stored unwrapped. A container without the wanted
// pair gives SAR_KEYNOTFOUNTERR.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ExportPublicKey(SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE *pbBlob,
                                                    SKF_ULONG *pulBlobLen) {
  return guarded([&](State &s) {
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      PKey key = publicKey(c.container->type, bSignFlag ? c.container->signPub : c.container->encPub);
      if (!key) return SAR_KEYNOTFOUNTERR;
      std::string blob;
      if (c.container->type == CONTAINER_TYPE_ECC) {
        ECCPUBLICKEYBLOB b;
        if (!token::skf::eccPublicBlob(key.get(), b)) return SAR_FAIL;
        // The blob goes out as the raw bytes of the structure, so its length is the same for every
        // key of the type.
        blob.assign(reinterpret_cast<const char *>(&b), sizeof b);
      } else {
        RSAPUBLICKEYBLOB b;
        if (!token::skf::rsaPublicBlob(key.get(), b)) return SAR_FAIL;
        blob.assign(reinterpret_cast<const char *>(&b), sizeof b);
      }
      return giveBytes(blob, pbBlob, pulBlobLen);
    });
  });
}

// Stores the certificate's bytes as given. It need not match a key pair: neither the container's
// type nor its public keys are looked at, so it may also come before the keys.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ImportCertificate(SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE *pbCert,
                                                      SKF_ULONG ulCertLen) {
  return guarded([&](State &s) {
    if (!pbCert || ulCertLen == 0 || ulCertLen > 16384) return SAR_INVALIDPARAMERR;
    const unsigned char *p = pbCert;
    crypto::Cert cert(d2i_X509(nullptr, &p, static_cast<long>(ulCertLen)));
    // The input must be exactly one certificate; bytes left after it are refused, since the whole
    // buffer is what gets stored.
    if (!cert || p != pbCert + ulCertLen) return SAR_INDATAERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &write) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      (bSignFlag ? c.container->signCert : c.container->encCert).assign(reinterpret_cast<char *>(pbCert), ulCertLen);
      write = true;
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ExportCertificate(SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE *pbCert,
                                                      SKF_ULONG *pulCertLen) {
  return guarded([&](State &s) {
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      // Reading a certificate takes no login, unlike importing one.
      const std::string &cert = bSignFlag ? c.container->signCert : c.container->encCert;
      if (cert.empty()) return SAR_CERTNOTFOUNTERR;
      return giveBytes(cert, pbCert, pulCertLen);
    });
  });
}

// Left out of the copy that stands for a module lacking a function.
#if !defined(SKFSOFT_WITHOUT_ECC_SIGN)
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ECCSignData(SKF_HCONTAINER hContainer, SKF_BYTE *pbData, SKF_ULONG ulDataLen,
                                                ECCSIGNATUREBLOB *pSignature) {
  return guarded([&](State &s) {
    if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
    // The data are signed as they stand, so the caller brings the finished 32-byte digest, for SM2
    // usually from SKF_DigestInit with the signer's public key.
    if (ulDataLen != 32) return SAR_INDATALENERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      if (SKF_ULONG rv = needUser(c)) return rv;
      if (c.container->type != CONTAINER_TYPE_ECC) return SAR_KEYUSAGEERR;
      PKey key = privateKey(c, true);
      if (!key) return SAR_KEYNOTFOUNTERR;
      PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
      // Enough for the longest DER signature: two integers of at most 33 bytes with 2 bytes of
      // head each make 70, and the sequence head brings it to 72.
      unsigned char der[80];
      size_t len = sizeof der;
      ECCSIGNATUREBLOB blob;
      if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_sign(ctx.get(), der, &len, pbData, 32) != 1 ||
          !token::skf::signatureBlob(std::string(reinterpret_cast<char *>(der), len), blob))
        return SAR_FAIL;
      *pSignature = blob;
      return SAR_OK;
    });
  });
}
#endif

// Answers a length query from the public key alone, before any login is asked for; the signature
// itself needs the user's login and the private key.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_RSASignData(SKF_HCONTAINER hContainer, SKF_BYTE *pbData, SKF_ULONG ulDataLen,
                                                SKF_BYTE *pbSignature, SKF_ULONG *pulSignLen) {
  return guarded([&](State &s) {
    if (!pbData || !pulSignLen) return SAR_INVALIDPARAMERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      if (c.container->type != CONTAINER_TYPE_RSA) return SAR_KEYUSAGEERR;
      PKey pub = publicKey(CONTAINER_TYPE_RSA, c.container->signPub);
      if (!pub) return SAR_KEYNOTFOUNTERR;
      const size_t k = static_cast<size_t>(EVP_PKEY_get_size(pub.get()));
      // The padding takes at least 11 bytes of the modulus: with a 2048-bit key k is 256, so at
      // most 245 bytes can be signed.
      if (ulDataLen == 0 || ulDataLen > k - 11) return SAR_INDATALENERR;
      if (!pbSignature) {
        *pulSignLen = static_cast<SKF_ULONG>(k);
        return SAR_OK;
      }
      if (SKF_ULONG rv = needUser(c)) return rv;
      // The size is checked before signing because EVP_PKEY_sign writes straight into the caller's
      // buffer.
      if (*pulSignLen < k) {
        *pulSignLen = static_cast<SKF_ULONG>(k);
        return SAR_BUFFER_TOO_SMALL;
      }
      PKey key = privateKey(c, true);
      // PKCS#1 v1.5 (block type 1) over the data as given: the caller's DigestInfo.
      PKeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
      size_t len = k;
      if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
          EVP_PKEY_sign(ctx.get(), pbSignature, &len, pbData, ulDataLen) != 1)
        return SAR_FAIL;
      *pulSignLen = static_cast<SKF_ULONG>(len);
      return SAR_OK;
    });
  });
}

// Verifies with a public key the caller supplies, so neither container nor login is involved; the
// device only has to be connected and present.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ExtECCVerify(SKF_DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, SKF_BYTE *pbData,
                                                 SKF_ULONG ulDataLen, ECCSIGNATUREBLOB *pSignature) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    if (!pECCPubKeyBlob || !pbData || !pSignature) return SAR_INVALIDPARAMERR;
    if (ulDataLen != 32) return SAR_INDATALENERR;
    return s.onDevice(*dev, [&](Device &, bool &) {
      PKey key(token::skf::keyFromEccPublicBlob(*pECCPubKeyBlob));
      const std::string der = token::skf::signatureDer(*pSignature);
      // A key or signature blob that cannot be converted is an argument error, told apart from a
      // signature that does not verify.
      if (!key || der.empty()) return SAR_INVALIDPARAMERR;
      PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
      // EVP_PKEY_verify returns 1 only for a good signature; 0 for a bad one and negative values
      // for errors both become SAR_FAIL.
      return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                     EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char *>(der.data()), der.size(), pbData,
                                     32) == 1
                 ? SAR_OK
                 : SAR_FAIL;
    });
  });
}
