// Secrets handed to the token entry points (PINs, the encryption private key)
// must not be left behind in freed heap memory. This test executable replaces
// the global allocation functions so that every block given back through
// operator delete is searched for the secrets' bytes (ANSI and UTF-16) while
// the check is armed. It is its own executable because the replacement
// applies to the whole process.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qlcrypt/codec/base64.h"
#include "testsupport/token_fixture.h"

namespace {

struct Pattern {
  unsigned char bytes[128];
  size_t size = 0;
};

const size_t kMaxPatterns = 8;
Pattern patterns[kMaxPatterns];
std::atomic<size_t> patternCount{0};
std::atomic<bool> armed{false};
std::atomic<int> residues{0};

bool contains(const unsigned char *block, size_t n, const Pattern &p) {
  if (p.size == 0 || n < p.size) return false;
  for (size_t i = 0; i + p.size <= n; ++i)
    if (block[i] == p.bytes[0] && std::memcmp(block + i, p.bytes, p.size) == 0) return true;
  return false;
}

void inspect(void *ptr) {
  if (!ptr || !armed.load(std::memory_order_acquire)) return;
  size_t n = malloc_usable_size(ptr);
  const unsigned char *block = static_cast<const unsigned char *>(ptr);
  size_t count = patternCount.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    if (contains(block, n, patterns[i])) residues.fetch_add(1);
}

void addPattern(const void *bytes, size_t n) {
  size_t i = patternCount.load();
  ASSERT_LT(i, kMaxPatterns);
  ASSERT_LE(n, sizeof patterns[i].bytes);
  std::memcpy(patterns[i].bytes, bytes, n);
  patterns[i].size = n;
  patternCount.store(i + 1, std::memory_order_release);
}

// The text as ANSI bytes and as UTF-16LE units.
void addSecretText(const char *text) {
  size_t n = std::strlen(text);
  addPattern(text, n);
  unsigned char wide[128];
  for (size_t i = 0; i < n; ++i) {
    wide[2 * i] = static_cast<unsigned char>(text[i]);
    wide[2 * i + 1] = 0;
  }
  addPattern(wide, 2 * n);
}

class Armed {
 public:
  Armed() {
    residues.store(0);
    armed.store(true, std::memory_order_release);
  }
  ~Armed() { armed.store(false, std::memory_order_release); }
};

}  // namespace

void *operator new(size_t n) {
  void *p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void *p, size_t) noexcept {
  inspect(p);
  std::free(p);
}

using namespace testing_support;

namespace {

// Longer than any short-string buffer, ASCII so that every encoding of it is known.
const char kSecretPin[] = "Qz7SecretPin#4711Wq";
const char kNewSecretPin[] = "Hv2OtherSecret*0815Kd";

class SecretWipe : public TokenTest {
 protected:
  void SetUp() override {
    patternCount.store(0);
    addSecretText(kSecretPin);
    addSecretText(kNewSecretPin);
  }
};

}  // namespace

TEST_F(SecretWipe, PinsAreNotLeftInFreedMemory) {
  std::string number = createToken();
  char error[256] = "";
  {
    Armed a;
    ASSERT_EQ(1, flat().setFirstPin(kSecretPin, error)) << error;
    EXPECT_EQ(0, residues.load()) << "TokenSetFirstPin";
  }
  std::string err;
  ASSERT_TRUE(tessel::provisionEnrol(number, kSecretPin, ca().keyDer, ca().certDer, defaultSubject(), 365, &err))
      << err;
  std::string data = "payload";
  {
    Armed a;
    unsigned char *out = nullptr;
    int len = 0;
    ASSERT_EQ(1, flat().sign(kSecretPin, u(data), static_cast<int>(data.size()), &out, &len, error)) << error;
    flat().freeBuffer(out);
    out = nullptr;
    ASSERT_EQ(1, flat().md5Sign(kSecretPin, u(data), static_cast<int>(data.size()), &out, &len, error)) << error;
    flat().freeBuffer(out);
    EXPECT_EQ(0, residues.load()) << "TokenSign / TokenMd5Sign";
  }
  {
    Armed a;
    unsigned char *out = nullptr;
    int len = 0;
    flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &out, &len);
    ASSERT_NE(nullptr, out);
    std::string envelope = bytesOf(out, len);
    flat().freeBuffer(out);
    out = nullptr;
    flat().envelopeDecrypt(kSecretPin, u(envelope), static_cast<int>(envelope.size()), &out, &len);
    ASSERT_NE(nullptr, out);
    flat().freeBuffer(out);
    EXPECT_EQ(0, residues.load()) << "TokenEnvelopeDecrypt";
  }
  {
    Armed a;
    ASSERT_EQ(1, flat().changePin(kSecretPin, kNewSecretPin, error)) << error;
    EXPECT_EQ(0, residues.load()) << "TokenChangePin";
  }
}

TEST_F(SecretWipe, EncryptionKeyIsNotLeftInFreedMemory) {
  std::string number = enrolledToken();
  // A new encryption key and its certificate, installed through ordinal 36.
  PKey encKey = newRsaKey(1024);
  std::string keyDer = derOfKey(encKey.get());
  std::string certDer;
  std::string err;
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, requestFor(encKey.get(), "enc"), 365, true,
                                     &certDer, &err))
      << err;
  std::string signCertDer = signCert();
  // A stretch from the middle of the key DER (inside the private exponent),
  // as raw bytes and as the ANSI and UTF-16 forms of its Base64 text.
  addPattern(keyDer.data() + keyDer.size() / 2, 48);
  std::string b64 = Base64::Encode(keyDer);
  std::string mid = b64.substr(b64.size() / 2, 48);
  addSecretText(mid.c_str());
  char error[256] = "";
  {
    Armed a;
    ASSERT_EQ(1, flat().installCerts(kPin, u(signCertDer), static_cast<int>(signCertDer.size()), u(certDer),
                                     static_cast<int>(certDer.size()), u(keyDer), static_cast<int>(keyDer.size()),
                                     error))
        << error;
    EXPECT_EQ(0, residues.load()) << "TokenInstallCerts";
  }
}
