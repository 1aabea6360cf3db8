// The file format of confcrypt: a versioned header and AES-256-GCM.
//
//   offset  size  field
//   0       4     magic "QLCF"
//   4       1     format version, 1
//   5       1     cipher, 1 = AES-256-GCM
//   6       2     reserved, zero
//   8       12    nonce, random for every file
//   20      n     cipher text of the n plain bytes
//   20+n    16    authentication tag
//
// The first 20 bytes are authenticated with the cipher text, so a file whose
// header, text or tag was changed, cut short or made under another key does
// not open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace confcrypt {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kTagSize = 16;

// The sealed file bytes; false when the cipher fails or the text is too long
// for a 32-bit length.
bool seal(const unsigned char *key, std::string_view plain, std::string &file);

// The plain bytes into out (wiped and emptied on failure); false for any file
// that is not a well-formed sealed file under this key.
bool open(const unsigned char *key, std::string_view file, std::string &out);

}  // namespace confcrypt
