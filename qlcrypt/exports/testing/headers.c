/* Compiled by the exports tests as C: the C interfaces stand alone. */
#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/exports/zrbsign.h"

int main(void) {
  TokenSign_fn sign = 0;
  ZRBSign_Sign_fn tokenSign = 0;
  ConfDecryptFile_fn decrypt = 0;
  return sign == 0 && tokenSign == 0 && decrypt == 0 && QLCRYPT_ORDINAL_TokenSign == 25 &&
                 CONFCRYPT_ORDINAL_ConfDecryptFile == 29
             ? 0
             : 1;
}
