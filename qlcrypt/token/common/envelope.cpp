/*
 * Makes and opens enveloped messages whose content is sealed with SM4-CBC under a one-time key,
 * itself encrypted with the recipient's SM2 key, and finds which certificate such a message, or a
 * plain PKCS#7 one, is addressed to. The ASN.1 templates drive reading, writing and freeing of the
 * structures, and recipients are matched by issuer and serial number. Making fills a fresh
 * structure and encodes it; opening parses it, finds the certificate's recipient entry and hands
 * the encrypted key to the caller's callbacks. The readers clear OpenSSL's error queue first,
 * because the failure helpers consult it to tell lack of memory from bad bytes.
 */
#include "qlcrypt/token/common/internal/envelope.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/token/common/internal/ossl.h"

namespace token::common {
namespace {

// Kept as dotted text: isOid compares against it and setOid builds objects from it, so OpenSSL
// need not know these identifiers by name.
const char kGmEnvelopedData[] = "1.2.156.10197.6.1.4.2.3";
const char kGmData[] = "1.2.156.10197.6.1.4.2.1";
const char kSm2Encryption[] = "1.2.156.10197.1.301.3";
using crypto::kSm4Block;

// The structures of GM/T 0010 (PKCS#7's, with the national identifiers).
struct GmRecipientInfo {
  ASN1_INTEGER *version;
  PKCS7_ISSUER_AND_SERIAL *issuerAndSerial;
  X509_ALGOR *keyEncryptionAlgorithm;
  ASN1_OCTET_STRING *encryptedKey;
};

struct GmEncryptedContentInfo {
  ASN1_OBJECT *contentType;
  X509_ALGOR *contentEncryptionAlgorithm;
  ASN1_OCTET_STRING *encryptedContent;  // [0] IMPLICIT, optional
  ASN1_OCTET_STRING *sharedInfo1;       // [1] IMPLICIT, optional
  ASN1_OCTET_STRING *sharedInfo2;       // [2] IMPLICIT, optional
};

struct GmEnvelopedData {
  ASN1_INTEGER *version;
  // An untyped stack, so readers cast its elements; the element type is given only by the
  // ASN1_SET_OF entry of the template below.
  OPENSSL_STACK *recipientInfos;  // of GmRecipientInfo
  GmEncryptedContentInfo *encryptedContentInfo;
};

struct GmContentInfo {
  ASN1_OBJECT *contentType;
  GmEnvelopedData *content;  // [0] EXPLICIT
};

// In these templates the order of the entries is the order in the DER, so it must not change. An
// IMPLICIT tag replaces the field's own (encryptedContent starts with 0x80 instead of 0x04), while
// the EXPLICIT one of GmContentInfo wraps the whole content in 0xA0. An absent optional field is
// read as a null pointer.
ASN1_SEQUENCE(GmRecipientInfo) = {
    ASN1_SIMPLE(GmRecipientInfo, version, ASN1_INTEGER),
    ASN1_SIMPLE(GmRecipientInfo, issuerAndSerial, PKCS7_ISSUER_AND_SERIAL),
    ASN1_SIMPLE(GmRecipientInfo, keyEncryptionAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(GmRecipientInfo, encryptedKey, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(GmRecipientInfo)

ASN1_SEQUENCE(GmEncryptedContentInfo) = {
    ASN1_SIMPLE(GmEncryptedContentInfo, contentType, ASN1_OBJECT),
    ASN1_SIMPLE(GmEncryptedContentInfo, contentEncryptionAlgorithm, X509_ALGOR),
    ASN1_IMP_OPT(GmEncryptedContentInfo, encryptedContent, ASN1_OCTET_STRING, 0),
    ASN1_IMP_OPT(GmEncryptedContentInfo, sharedInfo1, ASN1_OCTET_STRING, 1),
    ASN1_IMP_OPT(GmEncryptedContentInfo, sharedInfo2, ASN1_OCTET_STRING, 2),
} ASN1_SEQUENCE_END(GmEncryptedContentInfo)

ASN1_SEQUENCE(GmEnvelopedData) = {
    ASN1_SIMPLE(GmEnvelopedData, version, ASN1_INTEGER),
    ASN1_SET_OF(GmEnvelopedData, recipientInfos, GmRecipientInfo),
    ASN1_SIMPLE(GmEnvelopedData, encryptedContentInfo, GmEncryptedContentInfo),
} ASN1_SEQUENCE_END(GmEnvelopedData)

ASN1_SEQUENCE(GmContentInfo) = {
    ASN1_SIMPLE(GmContentInfo, contentType, ASN1_OBJECT),
    ASN1_EXP(GmContentInfo, content, GmEnvelopedData, 0),
} ASN1_SEQUENCE_END(GmContentInfo)

// Owners of the structures.
template <typename T>
struct Item {
  // Ties a structure to its template. There is no general definition, so using Owned or newItem
  // with a type that has no specialisation fails at link time.
  static const ASN1_ITEM *item();
};
template <>
const ASN1_ITEM *Item<GmContentInfo>::item() { return ASN1_ITEM_rptr(GmContentInfo); }
template <>
const ASN1_ITEM *Item<GmRecipientInfo>::item() { return ASN1_ITEM_rptr(GmRecipientInfo); }

template <typename T>
struct ItemFree {
  // Frees the whole tree below p, so pointers taken from inside a structure die with its owner.
  void operator()(T *p) const { ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(p), Item<T>::item()); }
};
template <typename T>
using Owned = std::unique_ptr<T, ItemFree<T>>;

// The mandatory members are allocated too, and the recipient stack starts empty; optional members
// stay null. Gives null when memory runs out.
template <typename T>
Owned<T> newItem() {
  return Owned<T>(reinterpret_cast<T *>(ASN1_item_new(Item<T>::item())));
}

bool isOid(const ASN1_OBJECT *obj, const char *oid) {
  char text[64];
  // The last argument asks for digits even when OpenSSL knows a name. The result is the full
  // length needed, so a value of 64 or more means the text was cut and must not be compared.
  int n = obj ? OBJ_obj2txt(text, sizeof text, obj, 1) : -1;
  return n > 0 && n < static_cast<int>(sizeof text) && std::string(text) == oid;
}

// Replaces *field with a new object for the dotted identifier.
bool setOid(ASN1_OBJECT **field, const char *oid) {
  // The new object is made before the old one is freed, so a failure leaves the field as it was.
  ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
  if (!obj) return false;
  ASN1_OBJECT_free(*field);
  *field = obj;
  return true;
}

// Copies the bytes. On failure the field may already hold a newly allocated string, which stays
// with the caller to free.
bool setOctets(ASN1_OCTET_STRING **field, const unsigned char *p, size_t n) {
  if (n > INT_MAX) return false;
  if (!*field) *field = ASN1_OCTET_STRING_new();
  return *field && ASN1_OCTET_STRING_set(*field, p, static_cast<int>(n)) == 1;
}

// SM4-CBC with PKCS#7 padding; false when it fails (a padding that does not
// check out included).
bool sm4(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in, size_t len,
         Secret &out) {
  // Leaves room for one block of padding within an int: 11 bytes seal to 16, but 16 bytes seal to
  // 32.
  if (len > static_cast<size_t>(INT_MAX - kSm4Block)) return false;
  Secret buf = Secret::zeros(len + kSm4Block);
  int n = crypto::sm4Cbc(encrypt, key, iv, in, buf.data(), static_cast<int>(len));
  if (n < 0) return false;
  // Only the n bytes produced are handed out, and out keeps its old value on failure.
  out = Secret(buf.data(), static_cast<size_t>(n));
  return true;
}

Owned<GmContentInfo> parse(const std::string &der) {
  if (der.empty() || der.size() > LONG_MAX) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  Owned<GmContentInfo> ci(reinterpret_cast<GmContentInfo *>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), ASN1_ITEM_rptr(GmContentInfo))));
  // The decoder moves p past what it read, so p must end exactly at the end of the input; trailing
  // bytes make the envelope invalid.
  if (!ci || p != reinterpret_cast<const unsigned char *>(der.data()) + der.size() ||
      !isOid(ci->contentType, kGmEnvelopedData))
    return nullptr;
  return ci;
}

// The content type of a ContentInfo (DER) is the dotted identifier, read
// from its first bytes only.
bool contentTypeIs(const std::string &der, const char *oid) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  long len = 0;
  int tag = 0, cls = 0;
  const long total = der.size() > LONG_MAX ? LONG_MAX : static_cast<long>(der.size());
  // Bit 0x80 reports a header that cannot be read or a length running past the input, so a
  // truncated envelope is not recognised here.
  if (ASN1_get_object(&p, &len, &tag, &cls, total) & 0x80 || tag != V_ASN1_SEQUENCE) return false;
  const unsigned char *start = reinterpret_cast<const unsigned char *>(der.data());
  // p now stands behind the SEQUENCE header, so the bytes left shrink by its size: 2 for a short
  // length, 4 for a header such as 30 82 01 00. A failed read gives null, which isOid refuses.
  ASN1_OBJECT *type = d2i_ASN1_OBJECT(nullptr, &p, total - (p - start));
  const bool is = isOid(type, oid);
  ASN1_OBJECT_free(type);
  return is;
}

// Both parts must match, as a serial number is unique only within its issuer.
bool names(const PKCS7_ISSUER_AND_SERIAL *ias, X509 *cert) {
  return ias && cert && X509_NAME_cmp(ias->issuer, X509_get_issuer_name(cert)) == 0 &&
         ASN1_INTEGER_cmp(ias->serial, X509_get0_serialNumber(cert)) == 0;
}

// What a reader that failed tells: lack of memory, or the bytes.
Msg readFailure() { return opensslOutOfMemory() ? Msg::OutOfMemory : Msg::BadInput; }
Msg decryptFailure() { return opensslOutOfMemory() ? Msg::OutOfMemory : Msg::DecryptFailed; }

}  // namespace

// On success chosen is an index into certs. form is set as soon as the envelope is read, even when
// no certificate matches, while chosen is then left alone.
std::optional<Msg> findRecipient(const std::string &envelope, const std::vector<X509 *> &certs, EnvelopeForm &form,
                                 size_t &chosen) {
  if (envelope.empty() || envelope.size() > LONG_MAX) return Msg::BadInput;
  ERR_clear_error();
  // These pointers are borrowed from gm or p7, which are therefore declared outside the branches
  // and live until the search ends.
  std::vector<const PKCS7_ISSUER_AND_SERIAL *> recipients;
  Owned<GmContentInfo> gm;
  P7 p7;
  if (contentTypeIs(envelope, kGmEnvelopedData)) {
    gm = parse(envelope);
    if (!gm) return readFailure();
    if (!gm->content) return Msg::BadInput;
    form = EnvelopeForm::Gm;
    for (int i = 0; i < OPENSSL_sk_num(gm->content->recipientInfos); ++i) {
      auto *ri = static_cast<GmRecipientInfo *>(OPENSSL_sk_value(gm->content->recipientInfos, i));
      // A null entry may go in, because names refuses it.
      recipients.push_back(ri ? ri->issuerAndSerial : nullptr);
    }
  } else {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(envelope.data());
    p7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(envelope.size())));
    if (!p7) return readFailure();
    if (!PKCS7_type_is_enveloped(p7.get()) || !p7->d.enveloped) return Msg::BadInput;
    form = EnvelopeForm::Pkcs7;
    STACK_OF(PKCS7_RECIP_INFO) *infos = p7->d.enveloped->recipientinfo;
    for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos); ++i) {
      PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(infos, i);
      recipients.push_back(ri ? ri->issuer_and_serial : nullptr);
    }
  }
  // The order of certs decides, not that of the recipients: with certs A, B and recipients B, A
  // the result is 0, for A.
  for (size_t c = 0; c < certs.size(); ++c)
    for (const PKCS7_ISSUER_AND_SERIAL *ias : recipients)
      if (names(ias, certs[c])) {
        chosen = c;
        return std::nullopt;
      }
  return Msg::DecryptFailed;
}

std::optional<Msg> makeGmEnvelope(const std::string &data, X509 *recipient, std::string &envelope) {
  PKey pub(crypto::sm2PublicOf(X509_get0_pubkey(recipient)));
  if (!pub) return Msg::BadCert;
  unsigned char iv[kSm4Block];
  Secret contentKey = Secret::zeros(kSm4Block);
  Secret sealed, wrappedKey;
  // Key and IV are drawn anew for each envelope, so the same data sealed twice gives different
  // bytes. The key must be filled before it seals the data and is wrapped for the recipient.
  if (RAND_bytes(iv, sizeof iv) != 1 || RAND_bytes(contentKey.data(), kSm4Block) != 1 ||
      !sm4(true, contentKey.bytes(), iv, reinterpret_cast<const unsigned char *>(data.data()), data.size(), sealed) ||
      !crypto::pkeyEncrypt(pub.get(), contentKey.bytes(), contentKey.size(), wrappedKey.str()))
    return Msg::CryptoFailed;

  Owned<GmContentInfo> ci = newItem<GmContentInfo>();
  Owned<GmRecipientInfo> ri = newItem<GmRecipientInfo>();
  if (!ci || !ri) return Msg::CryptoFailed;
  // env, eci and ias point into ci and ri and are not owned here.
  GmEnvelopedData *env = ci->content;
  GmEncryptedContentInfo *eci = env->encryptedContentInfo;
  PKCS7_ISSUER_AND_SERIAL *ias = ri->issuerAndSerial;
  ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_get0_serialNumber(recipient));
  ASN1_OCTET_STRING *ivParam = nullptr;
  bool ok = serial && setOid(&ci->contentType, kGmEnvelopedData) && ASN1_INTEGER_set(env->version, 0) == 1 &&
            ASN1_INTEGER_set(ri->version, 0) == 1 && X509_NAME_set(&ias->issuer, X509_get_issuer_name(recipient)) == 1;
  // The duplicate replaces the empty serial and now belongs to ias. Clearing the local pointer
  // keeps the free below from releasing it; when a step failed, that same free disposes of the
  // duplicate.
  if (ok) {
    ASN1_INTEGER_free(ias->serial);
    ias->serial = serial;
    serial = nullptr;
  }
  ASN1_INTEGER_free(serial);
  ASN1_OBJECT *keyAlg = ok ? OBJ_txt2obj(kSm2Encryption, 1) : nullptr;
  // The algorithm takes keyAlg over only on success, hence the free after a failure. V_ASN1_UNDEF
  // leaves the parameters out.
  ok = keyAlg && X509_ALGOR_set0(ri->keyEncryptionAlgorithm, keyAlg, V_ASN1_UNDEF, nullptr) == 1;
  if (!ok) ASN1_OBJECT_free(keyAlg);
  ok = ok && setOctets(&ri->encryptedKey, wrappedKey.bytes(), wrappedKey.size()) &&
       setOid(&eci->contentType, kGmData) && setOctets(&ivParam, iv, sizeof iv);
  ASN1_OBJECT *sm4Alg = ok ? OBJ_nid2obj(NID_sm4_cbc) : nullptr;  // 1.2.156.10197.1.104.2
  ok = sm4Alg && X509_ALGOR_set0(eci->contentEncryptionAlgorithm, sm4Alg, V_ASN1_OCTET_STRING, ivParam) == 1;
  // Has to come before ok takes in later steps: once the algorithm was set it owns ivParam, and a
  // later failure must not free it a second time.
  if (!ok) ASN1_OCTET_STRING_free(ivParam);
  ok = ok && setOctets(&eci->encryptedContent, sealed.bytes(), sealed.size()) &&
       OPENSSL_sk_push(env->recipientInfos, ri.get()) > 0;
  // The push is the last step of the chain, so on failure ri is not in the stack yet and both
  // owners can free their trees.
  if (!ok) return Msg::CryptoFailed;
  ri.release();  // owned by the envelope now
  unsigned char *der = nullptr;
  // With der null the encoder allocates the buffer, which is copied into envelope and then freed.
  int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(ci.get()), &der, ASN1_ITEM_rptr(GmContentInfo));
  if (n <= 0) return Msg::CryptoFailed;
  envelope.assign(reinterpret_cast<char *>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return std::nullopt;
}

// Goes one of two ways once the recipient is found: openContent does the whole decryption where
// the key is held, otherwise decrypt yields the content key and SM4 runs here.
Outcome openGmEnvelope(const std::string &envelope, X509 *cert, const EnvelopeKey &key, Secret &plain) {
  ERR_clear_error();
  Owned<GmContentInfo> ci = parse(envelope);
  if (!ci) return Failure{readFailure()};
  if (!ci->content || !ci->content->encryptedContentInfo) return Failure{Msg::BadInput};
  if (!cert) return Failure{Msg::DecryptFailed};
  // The recipient of this certificate, by issuer and serial number.
  GmRecipientInfo *mine = nullptr;
  for (int i = 0; i < OPENSSL_sk_num(ci->content->recipientInfos) && !mine; ++i) {
    auto *ri = static_cast<GmRecipientInfo *>(OPENSSL_sk_value(ci->content->recipientInfos, i));
    if (ri && names(ri->issuerAndSerial, cert)) mine = ri;
  }
  if (!mine || !isOid(mine->keyEncryptionAlgorithm->algorithm, kSm2Encryption)) return Failure{Msg::DecryptFailed};
  GmEncryptedContentInfo *eci = ci->content->encryptedContentInfo;
  const ASN1_OBJECT *alg = nullptr;
  int paramType = 0;
  const void *param = nullptr;
  X509_ALGOR_get0(&alg, &paramType, &param, eci->contentEncryptionAlgorithm);
  const auto *iv = static_cast<const ASN1_OCTET_STRING *>(param);
  // The type is checked before the length because param is an octet string only in that case. The
  // IV must be one full block, as sm4 gets it as a bare pointer without a length. These checks
  // hold for both ways of opening.
  if (OBJ_obj2nid(alg) != NID_sm4_cbc || paramType != V_ASN1_OCTET_STRING || ASN1_STRING_length(iv) != kSm4Block ||
      !eci->encryptedContent)
    return Failure{Msg::BadInput};
  Secret contentKey;
  const std::string wrapped(reinterpret_cast<const char *>(ASN1_STRING_get0_data(mine->encryptedKey)),
                            static_cast<size_t>(ASN1_STRING_length(mine->encryptedKey)));
  // Takes precedence when both callbacks are set, and returns before contentKey is used.
  if (key.openContent) {
    if (std::optional<Msg> m = key.openContent(wrapped, NID_sm4_cbc, octets(iv), octets(eci->encryptedContent), plain))
      return Failure{*m};
    return std::nullopt;
  }
  if (!key.decrypt) return Failure{Msg::DecryptFailed};
  if (Outcome o = key.decrypt(wrapped, contentKey)) return o;
  // sm4 reads a fixed number of key bytes, so a decrypted key of another size must stop here.
  if (contentKey.size() != kSm4Block) return Failure{Msg::DecryptFailed};
  Secret out;
  if (!sm4(false, contentKey.bytes(), ASN1_STRING_get0_data(iv), ASN1_STRING_get0_data(eci->encryptedContent),
           static_cast<size_t>(ASN1_STRING_length(eci->encryptedContent)), out))
    return Failure{decryptFailure()};
  // In this path plain changes only after the padding checked out; on failure it keeps what the
  // caller had in it.
  plain = out;
  return std::nullopt;
}

}  // namespace token::common
