// The one export macro. Symbols are hidden by default; QLCRYPT_API marks
// what the library exports by name (classes, free functions, MyPublicKey).
#pragma once

#if defined(QLCRYPT_STATIC)
#define QLCRYPT_API
#elif defined(_WIN32)
#if defined(QLCRYPT_BUILD)
#define QLCRYPT_API __declspec(dllexport)
#else
#define QLCRYPT_API __declspec(dllimport)
#endif
#else
#define QLCRYPT_API __attribute__((visibility("default")))
#endif

// Flat client functions: C linkage, never exported by name; the ordinal
// resolver generated from exports/qlcrypt.def is their only way out.
#if defined(_WIN32)
#define QLCRYPT_FLAT extern "C"
#else
#define QLCRYPT_FLAT extern "C" __attribute__((visibility("hidden")))
#endif
