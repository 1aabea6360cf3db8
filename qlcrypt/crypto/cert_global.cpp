#include "qlcrypt/crypto/cert_global.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <mutex>

#include "qlcrypt/platform/internal/load_hook.h"

bool CertGlobal::initialized = false;

namespace {

std::mutex &initMutex() {
  static std::mutex m;
  return m;
}

CertGlobal *libraryCertGlobal = nullptr;

void setUp() {
  try {
    libraryCertGlobal = new CertGlobal();
  } catch (...) {
    libraryCertGlobal = nullptr;
  }
}

void release() {
  delete libraryCertGlobal;
  libraryCertGlobal = nullptr;
}

const platform::LoadHook certGlobalHook(setUp, release);

}  // namespace

CertGlobal::CertGlobal() {
  std::lock_guard<std::mutex> guard(initMutex());
  if (initialized) return;
  name_ = "zrb";
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  // OpenSSL 3 has the standard extension methods built in and already knows
  // 2.5.4.5 (as "serialNumber"); older releases need the object made.
  if (OBJ_txt2nid("2.5.4.5") == NID_undef) OBJ_create("2.5.4.5", "SN", "serialNumber");
  initialized = true;
}

CertGlobal::CertGlobal(const CertGlobal &other) : name_(other.name_) {}

CertGlobal &CertGlobal::operator=(const CertGlobal &other) {
  name_ = other.name_;
  return *this;
}

// OpenSSL 3 releases its object and extension tables in its own exit
// handler; releasing them here would take them from other users in the
// process, so nothing is released.
CertGlobal::~CertGlobal() = default;

bool CertGlobal::Initialized() {
  std::lock_guard<std::mutex> guard(initMutex());
  return initialized;
}
