// A client of the qlcrypt classes, built against an installed copy through
// find_package(qlcrypt): an RSA key pair, a signature and its check, Base64,
// LZW and an amount conversion. Prints one line per step; exit status 0 when
// every step gives what it should.
#include <cstdio>
#include <string>

#include <qlcrypt/codec/base64.h>
#include <qlcrypt/codec/lzw.h>
#include <qlcrypt/crypto/key.h>
#include <qlcrypt/crypto/primitives.h>
#include <qlcrypt/text/amount.h>
#include <qlcrypt/version.h>

namespace {

int failures = 0;

void report(const char *step, bool ok) {
  std::printf("%-34s %s\n", step, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

}  // namespace

int main() {
  report("library of the header's version (" QLCRYPT_VERSION_STRING ")",
         QlcryptVersionNumber() == QLCRYPT_VERSION_NUMBER);
  try {
    BKey pub, priv;
    SERSAGenerateKey(pub, priv, 1024);
    report("RSA key pair of 1024 bits", pub.Length() == 128 && priv.CheckPair(pub) == 2);

    const std::string order = "pay 1234567.89 to 6222020200007654321";
    std::string sig = SESign(&priv, order, BDIGEST_SHA1);
    report("SHA-1 signature", sig.size() == 128 && SEVerify(&pub, order, sig, BDIGEST_SHA1));
    report("changed data does not verify", !SEVerify(&pub, order + ".", sig, BDIGEST_SHA1));

    report("Base64", Base64::Encode("abc") == "YWJj" && Base64::Decode("YWJj") == "abc");

    std::string text(5000, 'x');
    TLzw packer(1, text);
    std::string packed = packer.Compress();
    TLzw unpacker(2, packed);
    report("LZW round trip", packed.size() < text.size() && unpacker.Expand() == text);

    report("amount 1234567.891 -> 1,234,567.89", CurrencyToStrF("1234567.891") == "1,234,567.89");
  } catch (const BException &e) {
    std::printf("BException: %s\n", e.Text());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
