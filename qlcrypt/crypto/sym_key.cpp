// BSymKey: raw key bytes and the expanded DES or RC5 schedule, or the SM4 key.
// DES_set_key_unchecked is the low-level DES schedule (deprecated in
// OpenSSL 3, still carried by libcrypto; single DES OFB-8 has no EVP form).
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>

#include "qlcrypt/crypto/internal/rc5.h"
#include "qlcrypt/crypto/key.h"

// The last byte of the schedule marks a held key: no schedule may reach it.
static_assert(sizeof(DES_key_schedule) < BSymKey::SCHEDULE_SIZE, "DES schedule fits below the mark");
static_assert(sizeof(crypto::Rc5Key) < BSymKey::SCHEDULE_SIZE, "RC5 schedule fits below the mark");

BSymKey::BSymKey(int alg, const std::string &key) : alg_(alg) {
  std::memset(schedule_, 0, sizeof schedule_);
  Load(key);
}

BSymKey::BSymKey(const BSymKey &other) : alg_(other.alg_) {
  std::memset(schedule_, 0, sizeof schedule_);
  Load(other.key_);
}

BSymKey &BSymKey::operator=(const BSymKey &other) {
  if (this == &other) return *this;
  alg_ = other.alg_;
  store(other.key_);
  std::memcpy(schedule_, other.schedule_, sizeof schedule_);
  return *this;
}

BSymKey::~BSymKey() {
  RemoveKey();
  clearKey();
}

void BSymKey::clearKey() {
  if (!key_.empty()) OPENSSL_cleanse(&key_[0], key_.size());
  key_.clear();
}

void BSymKey::store(const std::string &key) {
  if (&key == &key_) return;
  clearKey();
  key_.assign(key);
}

void BSymKey::RemoveKey() { OPENSSL_cleanse(schedule_, sizeof schedule_); }

void BSymKey::setHeld() { schedule_[SCHEDULE_SIZE - 1] = 1; }

int BSymKey::Load(const std::string &key) {
  // Whatever was held goes first: a key that does not load leaves none.
  RemoveKey();
  switch (alg_) {
    case BSYM_ALG_DES: {
      if (key.size() < 8) return -1;
      store(key);
      DES_cblock block;
      std::memcpy(block, key_.data(), 8);
      DES_set_key_unchecked(&block, reinterpret_cast<DES_key_schedule *>(schedule_));
      OPENSSL_cleanse(block, sizeof block);
      setHeld();
      return 1;
    }
    case BSYM_ALG_RC5: {
      store(key);
      crypto::rc5SetKey(reinterpret_cast<crypto::Rc5Key *>(schedule_),
                         reinterpret_cast<const unsigned char *>(key_.data()), key_.size());
      setHeld();
      return 1;
    }
    case BSYM_ALG_SM4: {
      // The cipher expands the key at each call: the schedule holds the key.
      if (key.size() != 16) return -1;
      store(key);
      std::memcpy(schedule_, key_.data(), 16);
      setHeld();
      return 1;
    }
    case BSYM_ALG_NONE:
      return 1;  // accepted; no cipher runs on it
    default:
      return -1;
  }
}
