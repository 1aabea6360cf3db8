// PEM blocks and the key forms the library takes.
#pragma once

#include <string>

namespace cli {

// What a file is read for: its PEM block of that kind is taken, whatever
// blocks come before it (a key before the certificate, say).
enum class Pem { Certificate, Request, PrivateKey, PublicKey };
// DER as it is, or the first PEM block of the kind; throws Failure for a PEM
// text without one.
std::string derOf(const std::string &fileBytes, Pem kind);
// Every certificate of a file: its CERTIFICATE blocks, or the DER as it is.
std::string dersOf(const std::string &fileBytes);
// The DER of a certificate, request or key file (PEM or DER); a failure
// names the file. Certificates longer than the library takes
// (BCertificate::MAX_DER) are refused with their length.
std::string readDer(const std::string &path, Pem kind);
// DER as PEM text under the label ("CERTIFICATE"): Base64 in lines of 64.
std::string pemOf(const std::string &der, const std::string &label);
// An RSA key as the library takes it (PKCS#1 DER) from PKCS#1, PKCS#8
// (private) or SubjectPublicKeyInfo (public) DER; empty when it is none of
// them or not RSA.
std::string pkcs1Key(const std::string &der, bool isPrivate);
// An SM2 key as the library takes it from PKCS#8 or SEC1 (private; the SEC1
// DER with the named curve) or SubjectPublicKeyInfo or the bare 65-byte point
// (public; the uncompressed point); empty when it is none of them or not on
// the SM2 curve.
std::string sm2Key(const std::string &der, bool isPrivate);

// The forms in which a private key is read, for the texts of keys that
// cannot be read.
extern const char kPrivateKeyForms[];

}  // namespace cli
