/* Compiled by the exports tests as C: the C interfaces stand alone. */
#include "exports/qlcrypt_flat.h"
#include "exports/zrbsign.h"

int main(void) {
  TokenSign_fn sign = 0;
  ZRBSign_Sign_fn tokenSign = 0;
  return sign == 0 && tokenSign == 0 && QLCRYPT_ORDINAL_TokenSign == 25 ? 0 : 1;
}
