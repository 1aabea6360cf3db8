// BCertificate::Load of any bytes, then every GetField and the other
// questions: a certificate loads (the length it gives is the DER it keeps)
// or is refused, raised texts stay terminated, and names come out within
// their bound.
#include "qlcrypt/crypto/certificate.h"
#include "fuzz/fuzz_crypto.h"

namespace {

const char *const kTimeParts[] = {"year", "y", "Y", "month", "m", "M", "day", "d", "D", "hour",
                                  "h", "minute", "min", "second", "sec", "sloth", "slotm", ""};
const char *const kNameParts[] = {"", "CN", "O", "OU", "C", "SN", "serialNumber", "emailAddress",
                                  "L", "ST", "surname", "x"};
const char *const kPlainFields[] = {"version", "serialNumber", "serial", "bankExtension",
                                    "subjectKeyIdentifier", "unknown"};

// The harness calls this for a certificate that did not load as well, so each question must cope
// with an empty or refused object. An exception from anything but the publicKey question goes
// uncaught and ends the run as a finding.
void askEverything(const BCertificate &cert) {
  for (const char *field : kPlainFields) (void)cert.GetField(field, "");
  for (const char *part : kTimeParts) {
    (void)cert.GetField("beginDate", part);
    (void)cert.GetField("endDate", part);
  }
  for (const char *part : kNameParts) {
    const std::string subject = cert.GetField("subject", part);
    const std::string issuer = cert.GetField("issuer", part);
    // The size bound holds for a single named part; the answer to the empty part is asked for but
    // not measured.
    if (*part) FUZZ_CHECK(subject.size() <= BASNName::MAX_TEXT && issuer.size() <= BASNName::MAX_TEXT);
  }
  (void)cert.GetField("extensions", "policy");
  (void)cert.GetField("extensions", "");
  try {
    (void)cert.GetField("publicKey", "");
  } catch (const BException &e) {
    fuzz::checkMessage(e);
  }
  (void)cert.IsCA();
  (void)cert.PathLen();
  (void)cert.IsRoot();
  (void)cert.SignatureCheck(cert);
  (void)cert.SignatureCheck(cert.Dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  const std::string der = fuzz::bytes(data, size);
  BCertificate cert;
  // Stays -1 when Load raises, so the checks below are skipped just as for a zero or negative
  // result.
  int used = -1;
  try {
    used = cert.Load(der);
  } catch (const BException &e) {
    fuzz::checkMessage(e);
  }
  if (used > 0) {
    // Bytes after the certificate are allowed: for 1000 bytes of input holding a 900-byte
    // certificate, used is 900 and Dump must equal the first 900.
    FUZZ_CHECK(static_cast<size_t>(used) <= der.size() && used <= BCertificate::MAX_DER);
    FUZZ_CHECK(cert.Dump() == der.substr(0, static_cast<size_t>(used)));
    FUZZ_CHECK(cert.Length() == used);
    BCertificate copy(cert);
    FUZZ_CHECK(copy == cert);
  }
  askEverything(cert);
  return 0;
}
