/* Compiler and linkage macros of every module. Compiles as C and as C++.
 *
 * Symbols are hidden by default; QLCRYPT_API marks what a library exports by
 * name (classes, free functions, MyPublicKey). QLCRYPT_FLAT marks a flat
 * client function: C linkage, never exported by name; the ordinal resolver
 * generated from the export definitions is its only way out. */
#pragma once

#if defined(QLCRYPT_STATIC)
/* marks what the library exports by name */
#define QLCRYPT_API
#elif defined(_WIN32)
#if defined(QLCRYPT_BUILD)
/* marks what the library exports by name */
#define QLCRYPT_API __declspec(dllexport)
#else
/* marks what the library exports by name */
#define QLCRYPT_API __declspec(dllimport)
#endif
#else
/* marks what the library exports by name */
#define QLCRYPT_API __attribute__((visibility("default")))
#endif

/* Export and import of a module's named symbols, for the per-module API
 * macros (ZRBSIGN_API, TESSEL_API, P11TOKEN_API): the module itself marks
 * its symbols with QLCRYPT_DLL_EXPORT, its callers see QLCRYPT_DLL_IMPORT. */
#if defined(_WIN32)
/* a module's own named symbols */
#define QLCRYPT_DLL_EXPORT __declspec(dllexport)
/* a module's named symbols, as its callers see them */
#define QLCRYPT_DLL_IMPORT __declspec(dllimport)
#else
/* a module's own named symbols */
#define QLCRYPT_DLL_EXPORT __attribute__((visibility("default")))
/* a module's named symbols, as its callers see them */
#define QLCRYPT_DLL_IMPORT
#endif

#if defined(__cplusplus)
/* C linkage, in C and C++ */
#define QLCRYPT_EXTERN_C extern "C"
#else
/* C linkage, in C and C++ */
#define QLCRYPT_EXTERN_C extern
#endif

#if defined(_WIN32)
/* a flat client function: C linkage, reached by ordinal only */
#define QLCRYPT_FLAT QLCRYPT_EXTERN_C
#else
/* a flat client function: C linkage, reached by ordinal only */
#define QLCRYPT_FLAT QLCRYPT_EXTERN_C __attribute__((visibility("hidden")))
#endif

/* Calling conventions of the 32-bit Windows build (empty elsewhere).
 * QLCRYPT_CALL, the flat client functions (and MyPublicKey): __cdecl, the C
 * and C++ default, which client programs get when they cast GetProcAddress to
 * a plain function pointer type; the caller removes the arguments, so a
 * client that passes an argument too many (TokenNumber's ignored one) keeps
 * a sound stack.
 * ZRBSIGN_CALL, the token library's ZRBSign_* functions: __stdcall, the
 * convention of automation-string (BSTR) interfaces; the token library
 * exports them under their plain names (no @N decoration).
 * 64-bit Windows has one calling convention (the compilers ignore __cdecl
 * and __stdcall there), and its exports carry no decoration. */
#if defined(_WIN32) && defined(__i386__)
/* calling convention of the flat functions */
#define QLCRYPT_CALL __cdecl
/* calling convention of the ZRBSign_* functions */
#define ZRBSIGN_CALL __stdcall
#else
/* calling convention of the flat functions */
#define QLCRYPT_CALL
/* calling convention of the ZRBSign_* functions */
#define ZRBSIGN_CALL
#endif

/* Inlined even where the optimiser would not: the few hot inner steps of
 * the codecs and ciphers. */
#if defined(_MSC_VER)
/* inlined always */
#define QLCRYPT_FORCE_INLINE __forceinline
#elif defined(__GNUC__)
/* inlined always */
#define QLCRYPT_FORCE_INLINE inline __attribute__((always_inline))
#else
/* inlined always */
#define QLCRYPT_FORCE_INLINE inline
#endif
