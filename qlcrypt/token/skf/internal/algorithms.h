// Algorithm identifiers as modules use them. The two tables of SM2
// identifiers disagree: GM/T 0016 has signature 0x00020100, key exchange
// 0x00020200 and encryption 0x00020400; GM/T 0006 has SM2 as a whole
// 0x00020100, signature 0x00020200, key exchange 0x00020400 and encryption
// 0x00020800. A module is taken to know SM2 when it names any of them.
#pragma once

#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

// Any SM2 identifier of either table.
constexpr SKF_ULONG kAnySm2 = SGD_SM2_1 | SGD_SM2_2 | SGD_SM2_3 | SGD_SM2_3_GMT0006;

// The identifier names SM2 (one of either table's).
inline bool isSm2Id(SKF_ULONG id) {
  return id == SGD_SM2_1 || id == SGD_SM2_2 || id == SGD_SM2_3 || id == SGD_SM2_3_GMT0006;
}
// A capability mask (DEVINFO's AlgAsymCap) that includes SM2 by either table.
inline bool capsHaveSm2(SKF_ULONG caps) { return (caps & kAnySm2) != 0; }
inline bool capsHaveRsa(SKF_ULONG caps) { return (caps & SGD_RSA) != 0; }

// A block cipher identifier: the cipher (its second byte shifted back:
// 0x100 SM1, 0x200 SSF33, 0x400 SM4) and its mode (ECB 1, CBC 2, CFB 4, OFB 8, MAC 0x10).
inline SKF_ULONG cipherOf(SKF_ULONG id) { return id & 0xFF00u; }
inline SKF_ULONG modeOf(SKF_ULONG id) { return id & 0x00FFu; }

}  // namespace token::skf
