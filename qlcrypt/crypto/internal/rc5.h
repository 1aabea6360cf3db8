// RC5-32/16: 32-bit words, 16 rounds, a key of any length (RFC 2040 key
// expansion), with the block cipher and CBC mode over 8-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto {

constexpr int kRc5Rounds = 16;
constexpr int kRc5Block = 8;

struct Rc5Key {
  uint32_t s[2 * (kRc5Rounds + 1)];
};

// Expands len key bytes into the schedule (wipes its working copy).
void rc5SetKey(Rc5Key *key, const unsigned char *data, size_t len);

// One block, in and out may be the same place.
void rc5EncryptBlock(const Rc5Key &key, const unsigned char in[8], unsigned char out[8]);
void rc5DecryptBlock(const Rc5Key &key, const unsigned char in[8], unsigned char out[8]);

// CBC over len bytes (a multiple of 8; a trailing partial block is left
// as it is). iv is updated to the chaining value after the last block.
// in and out may be the same place.
void rc5CbcEncrypt(const Rc5Key &key, const unsigned char *in, unsigned char *out, size_t len,
                   unsigned char iv[8]);
void rc5CbcDecrypt(const Rc5Key &key, const unsigned char *in, unsigned char *out, size_t len,
                   unsigned char iv[8]);

}  // namespace crypto
