/* A client of the flat functions, as the banking client binds them: it
   loads the installed library at run time, asks it for functions by ordinal
   and calls them through the signatures of the flat header. Prints one line
   per step; exit status 0 when every step gives what it should.

     cc $(pkg-config --cflags qlcrypt) \
        -DQLCRYPT_LIBRARY="\"$(pkg-config --variable=libdir qlcrypt)/libqlcrypt.so.1\"" \
        flat_client.c -o flat_client -ldl

   On Windows, against the unpacked release archive:
     i686-w64-mingw32-gcc -I<archive>/include flat_client.c -o flat_client.exe
   (it loads qlcrypt.dll, or the DLL named by its first argument). */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <qlcrypt/exports/qlcrypt_flat.h>

#ifndef QLCRYPT_LIBRARY
#ifdef _WIN32
#define QLCRYPT_LIBRARY "qlcrypt.dll"
#else
#define QLCRYPT_LIBRARY "libqlcrypt.so.1"
#endif
#endif

/* Loading a module and asking it for a function by ordinal: GetProcAddress
   with the ordinal on Windows, the module's resolver on ELF systems. */
#ifdef _WIN32
typedef HMODULE Module;
static Module openModule(const char *path) { return LoadLibraryA(path); }
static void closeModule(Module m) { FreeLibrary(m); }
static void *byOrdinal(Module m, unsigned ordinal) {
  return (void *)GetProcAddress(m, MAKEINTRESOURCEA(ordinal));
}
#else
typedef void *Module;
typedef void *(*ExportByOrdinal_fn)(unsigned ordinal);
static Module openModule(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void closeModule(Module m) { dlclose(m); }
static void *byOrdinal(Module m, unsigned ordinal) {
  ExportByOrdinal_fn resolver = (ExportByOrdinal_fn)dlsym(m, "ExportByOrdinal");
  return resolver ? resolver(ordinal) : NULL;
}
#endif

static int failures = 0;

static void report(const char *step, int ok) {
  printf("%-36s %s\n", step, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

static void hex(const unsigned char *p, int n, char *out) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  out[2 * n] = '\0';
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : QLCRYPT_LIBRARY;
  Module lib = openModule(path);
  if (!lib) {
    printf("cannot load %s\n", path);
    return 1;
  }
  SoftDigest_fn digest = (SoftDigest_fn)byOrdinal(lib, QLCRYPT_ORDINAL_SoftDigest);
  SoftHmacMd5_fn hmacMd5 = (SoftHmacMd5_fn)byOrdinal(lib, QLCRYPT_ORDINAL_SoftHmacMd5);
  SoftRc4_fn rc4 = (SoftRc4_fn)byOrdinal(lib, QLCRYPT_ORDINAL_SoftRc4);
  SoftDesEncrypt_fn desEncrypt = (SoftDesEncrypt_fn)byOrdinal(lib, QLCRYPT_ORDINAL_SoftDesEncrypt);
  SoftDesDecrypt_fn desDecrypt = (SoftDesDecrypt_fn)byOrdinal(lib, QLCRYPT_ORDINAL_SoftDesDecrypt);
  TokenFreeBuffer_fn freeBuffer = (TokenFreeBuffer_fn)byOrdinal(lib, QLCRYPT_ORDINAL_TokenFreeBuffer);
  report("ordinals 4, 17, 20, 22, 41, 42 bound", digest && hmacMd5 && rc4 && desEncrypt && desDecrypt && freeBuffer);
  if (failures) return 1;

  unsigned char out[64];
  char text[129], err[256] = "";
  int outLen = 0;
  int ok = digest((const unsigned char *)"abc", 3, 0x302, out, &outLen, err);
  hex(out, outLen, text);
  report("SHA-1 of abc (ordinal 20)", ok && outLen == 20 && strcmp(text, "a9993e364706816aba3e25717850c26c9cd0d89d") == 0);

  const char *fox = "The quick brown fox jumps over the lazy dog";
  hmacMd5((const unsigned char *)"key", 3, fox, out, &outLen);
  hex(out, outLen, text);
  report("HMAC-MD5 (ordinal 22)", outLen == 16 && strcmp(text, "80070713463e7749b90c2dc24911e275") == 0);

  const char *plain = "pay 100.00 to account 6222020200007654321";
  int n = (int)strlen(plain);
  unsigned char cipher[64], back[64];
  unsigned char *c = cipher, *b = back;
  rc4((const unsigned char *)plain, n, &c, "");
  rc4(cipher, n, &b, "");
  report("RC4 twice restores (ordinal 17)", memcmp(back, plain, (size_t)n) == 0 && memcmp(cipher, plain, (size_t)n) != 0);

  const unsigned char key[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  memset(back, 0, sizeof back);
  int e = desEncrypt(key, 8, (const unsigned char *)plain, &c, n);
  int d = desDecrypt(key, 8, cipher, &b, n);
  report("DES OFB-8 round trip (ordinals 41, 42)", e == n && d == n && memcmp(back, plain, (size_t)n) == 0);

  freeBuffer(NULL);
  report("release of null (ordinal 4)", 1);
  closeModule(lib);
  return failures == 0 ? 0 : 1;
}
