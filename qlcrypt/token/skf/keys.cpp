// The selected container's keys for the entry points, all held on the key:
// the signing key (SM2 over e = SM3(Z || M) made here, RSA over the
// DigestInfo made here), the encryption key through which envelopes open
// (the content key imported into the key, the content decrypted there), a
// request's new signing pair, and the installation of certificates and of the
// CA-issued encryption pair.
//
// A container holds one signing pair: a request's pair replaces it when it is
// generated, so the current certificate no longer belongs to the key until
// the new one is installed; signing refuses the mismatch meanwhile.
#include <openssl/obj_mac.h>

#include <cstring>

#include "qlcrypt/token/skf/internal/algorithms.h"
#include "qlcrypt/token/skf/internal/blobs.h"
#include "qlcrypt/token/skf/internal/skf_session.h"

namespace token::skf {
namespace {

// The longest envelope content the key decrypts here.
constexpr size_t kMaxContent = 64u << 20;

class SkfSigner : public RequestKey {
 public:
  SkfSigner(OpenContainer c, PKey pub) : c_(c), pub_(std::move(pub)) {}
  KeyAlg alg() const override { return c_.type == CONTAINER_TYPE_ECC ? KeyAlg::Sm2 : KeyAlg::Rsa; }
  Outcome sign(const EVP_MD *md, const std::string &data, std::string &sig) override {
    std::lock_guard<std::recursive_mutex> g(c_.m->lock);
    return containerSign(c_, pub_.get(), md, data, sig);
  }
  EVP_PKEY *publicKey() const override { return pub_.get(); }
  // The pair is in the container already (see above).
  Outcome keep() override { return std::nullopt; }

 private:
  OpenContainer c_;
  PKey pub_;
};

// The SKF identifier of an envelope's content cipher; 0 for one the
// standard's modules do not know (3DES, AES and the like).
SKF_ULONG cipherId(int nid) {
  switch (nid) {
    case NID_sm4_cbc:
      return SGD_SM4_CBC;
    case NID_sm4_ecb:
      return SGD_SM4_ECB;
    default:
      return 0;
  }
}

// Opens an envelope's content in the container: the encrypted content key
// imported (SKF_ImportSessionKey), the content decrypted with it.
std::optional<Msg> openContent(const OpenContainer &c, const std::string &encryptedKey, int nid,
                               const std::string &iv, const std::string &cipherText, Secret &plain) {
  const SKF_ULONG alg = cipherId(nid);
  if (!alg) return Msg::CipherUnsupported;
  const bool cbc = modeOf(alg) == modeOf(SGD_SM4_CBC);
  if ((cbc && iv.size() != 16) || cipherText.empty() || cipherText.size() % 16 != 0 || cipherText.size() > kMaxContent)
    return Msg::DecryptFailed;
  // An SM2 container takes the ECCCIPHERBLOB of the GM/T 0009 cipher text.
  std::string wrapped = c.type == CONTAINER_TYPE_ECC ? cipherBlob(encryptedKey) : encryptedKey;
  if (wrapped.empty()) return Msg::DecryptFailed;
  const SkfFunctions &f = c.m->fn();
  if (!f.SKF_ImportSessionKey || !f.SKF_DecryptInit || !f.SKF_Decrypt) return Msg::CipherUnsupported;
  std::lock_guard<std::recursive_mutex> g(c.m->lock);
  SKF_HANDLE key = nullptr;
  SKF_ULONG rv = f.SKF_ImportSessionKey(c.con, alg, reinterpret_cast<SKF_BYTE *>(&wrapped[0]),
                                        static_cast<SKF_ULONG>(wrapped.size()), &key);
  if (rv == SAR_NOTSUPPORTYETERR) return Msg::CipherUnsupported;
  if (rv != SAR_OK) return Msg::DecryptFailed;
  BLOCKCIPHERPARAM param{};
  if (cbc) {
    std::memcpy(param.IV, iv.data(), 16);
    param.IVLen = 16;
  }
  param.PaddingType = SKF_PKCS5_PADDING;
  Secret out = Secret::zeros(cipherText.size());
  SKF_ULONG n = static_cast<SKF_ULONG>(out.size());
  std::string in = cipherText;
  rv = f.SKF_DecryptInit(key, param);
  if (rv == SAR_OK)
    rv = f.SKF_Decrypt(key, reinterpret_cast<SKF_BYTE *>(&in[0]), static_cast<SKF_ULONG>(in.size()), out.data(), &n);
  if (f.SKF_CloseHandle) f.SKF_CloseHandle(key);
  if (rv == SAR_NOTSUPPORTYETERR) return Msg::CipherUnsupported;
  if (rv != SAR_OK || n > out.size()) return Msg::DecryptFailed;
  out.str().resize(n);
  plain = out;
  return std::nullopt;
}

}  // namespace

Outcome SkfSession::signingKey(std::unique_ptr<Signer> &out) {
  if (Outcome o = needContainer(Missing::SignCert)) return o;
  auto g = lock();
  SKF_ULONG rv = SAR_OK;
  PKey pub = containerPublicKey(c_, true, rv);
  if (!pub) return rv == SAR_OK ? Failure{Msg::NoSignKey} : sarFailure(rv, Missing::SignKey);
  std::string der;
  if ((rv = containerCertificate(c_, true, der)) != SAR_OK) return sarFailure(rv, Missing::SignCert);
  Cert cert = certFromDer(der);
  if (!cert) return Failure{Msg::NoSignCert};
  // A request's key waiting for its certificate signs nothing under the old one.
  if (!keyMatchesCert(pub.get(), cert.get())) return Failure{Msg::CertMismatch};
  out = std::make_unique<SkfSigner>(c_, std::move(pub));
  return std::nullopt;
}

Outcome SkfSession::envelopeKeys(std::vector<EnvelopeKey> &out) {
  if (Outcome o = needContainer(Missing::EncCert)) return o;
  auto g = lock();
  std::string der;
  SKF_ULONG rv = containerCertificate(c_, false, der);
  if (rv != SAR_OK) return sarFailure(rv, Missing::EncCert);
  if (der.empty()) return Failure{Msg::NoEncCert};
  PKey pub = containerPublicKey(c_, false, rv);
  if (!pub) return rv == SAR_OK ? Failure{Msg::NoEncKey} : sarFailure(rv, Missing::EncKey);
  OpenContainer c = c_;
  out.push_back({der, nullptr,
                 [c](const std::string &key, int nid, const std::string &iv, const std::string &in, Secret &plain) {
                   return openContent(c, key, nid, iv, in, plain);
                 }});
  return std::nullopt;
}

Outcome SkfSession::newRequestKey(KeyAlg alg, int rsaBits, std::unique_ptr<RequestKey> &out) {
  if (Outcome o = needContainer(Missing::SignKey)) return o;
  auto g = lock();
  const SkfFunctions &f = m_->fn();
  const bool sm2 = alg == KeyAlg::Sm2;
  if (c_.type != CONTAINER_TYPE_NONE && sm2 != (c_.type == CONTAINER_TYPE_ECC)) return Failure{Msg::BadSetting};
  PKey pub;
  SKF_ULONG rv;
  if (sm2) {
    if (!f.SKF_GenECCKeyPair) return missingFunction("SKF_GenECCKeyPair");
    ECCPUBLICKEYBLOB blob{};
    rv = f.SKF_GenECCKeyPair(c_.con, SGD_SM2_1, &blob);
    if (rv == SAR_OK) pub.reset(keyFromEccPublicBlob(blob));
  } else {
    if (!f.SKF_GenRSAKeyPair) return missingFunction("SKF_GenRSAKeyPair");
    RSAPUBLICKEYBLOB blob{};
    rv = f.SKF_GenRSAKeyPair(c_.con, static_cast<SKF_ULONG>(rsaBits), &blob);
    if (rv == SAR_OK) pub.reset(keyFromRsaPublicBlob(blob));
  }
  if (rv != SAR_OK) return sarFailure(rv);
  if (!pub) return Failure{Msg::CryptoFailed, 0, "the module's public key is out of bounds"};
  c_.type = sm2 ? CONTAINER_TYPE_ECC : CONTAINER_TYPE_RSA;
  out = std::make_unique<SkfSigner>(c_, std::move(pub));
  return std::nullopt;
}

Outcome SkfSession::acceptSigningCert(X509 *cert) {
  if (Outcome o = needContainer(Missing::SignKey)) return o;
  auto g = lock();
  SKF_ULONG rv = SAR_OK;
  PKey pub = containerPublicKey(c_, true, rv);
  if (!pub || !keyMatchesCert(pub.get(), cert)) return Failure{Msg::CertMismatch};
  std::string der = certToDer(cert);
  rv = m_->fn().SKF_ImportCertificate
           ? m_->fn().SKF_ImportCertificate(c_.con, SKF_TRUE, reinterpret_cast<SKF_BYTE *>(&der[0]),
                                            static_cast<SKF_ULONG>(der.size()))
           : SAR_NOTSUPPORTYETERR;
  if (rv != SAR_OK) return sarFailure(rv);
  return std::nullopt;
}

Outcome SkfSession::acceptEncryptionKey(EVP_PKEY *key) {
  if (Outcome o = needContainer(Missing::EncKey)) return o;
  const bool sm2 = keyAlgOf(key) == KeyAlg::Sm2;
  if (sm2 != (c_.type == CONTAINER_TYPE_ECC)) return Failure{Msg::BadKey};
  EVP_PKEY_up_ref(key);
  pendingEnc_.reset(key);
  return std::nullopt;
}

Outcome SkfSession::importEncryptionPair(EVP_PKEY *pair) {
  const SkfFunctions &f = m_->fn();
  SKF_ULONG rv = SAR_OK;
  PKey signPub = containerPublicKey(c_, true, rv);
  if (!signPub) return rv == SAR_OK ? Failure{Msg::NoSignKey} : sarFailure(rv);
  if (c_.type == CONTAINER_TYPE_ECC) {
    if (!f.SKF_ImportECCKeyPair) return missingFunction("SKF_ImportECCKeyPair");
    Secret blob(envelopedKeyBlob(pair, signPub.get()));
    if (blob.empty()) return Failure{Msg::CryptoFailed};
    rv = f.SKF_ImportECCKeyPair(c_.con, reinterpret_cast<ENVELOPEDKEYBLOB *>(blob.data()));
  } else {
    if (!f.SKF_ImportRSAKeyPair) return missingFunction("SKF_ImportRSAKeyPair");
    std::string wrapped;
    Secret encrypted;
    if (!rsaKeyPairImport(pair, signPub.get(), wrapped, encrypted)) return Failure{Msg::CryptoFailed};
    rv = f.SKF_ImportRSAKeyPair(c_.con, SGD_SM4_ECB, reinterpret_cast<SKF_BYTE *>(&wrapped[0]),
                                static_cast<SKF_ULONG>(wrapped.size()), encrypted.data(),
                                static_cast<SKF_ULONG>(encrypted.size()));
  }
  if (rv != SAR_OK) return sarFailure(rv, Missing::EncKey);
  return std::nullopt;
}

Outcome SkfSession::acceptEncryptionCert(X509 *cert) {
  if (Outcome o = needContainer(Missing::EncKey)) return o;
  auto g = lock();
  SKF_ULONG rv = SAR_OK;
  PKey current = containerPublicKey(c_, false, rv);
  const bool forPending = pendingEnc_ && keyMatchesCert(pendingEnc_.get(), cert);
  if (!forPending && !(current && keyMatchesCert(current.get(), cert)))
    return Failure{!pendingEnc_ && !current ? Msg::NoEncKey : Msg::CertMismatch};
  if (!m_->fn().SKF_ImportCertificate) return missingFunction("SKF_ImportCertificate");
  if (forPending) {
    if (Outcome o = importEncryptionPair(pendingEnc_.get())) return o;
    pendingEnc_.reset();
  }
  std::string der = certToDer(cert);
  rv = m_->fn().SKF_ImportCertificate(c_.con, SKF_FALSE, reinterpret_cast<SKF_BYTE *>(&der[0]),
                                      static_cast<SKF_ULONG>(der.size()));
  if (rv != SAR_OK) return sarFailure(rv);
  return std::nullopt;
}

}  // namespace token::skf
