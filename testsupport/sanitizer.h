#pragma once
// QLCRYPT_TEST_UNDER_ASAN is defined in a build with AddressSanitizer, as GCC
// (__SANITIZE_ADDRESS__) and as clang (__has_feature) tell it: tests that
// limit the address space skip there, since the sanitizer reserves more of
// it than any such limit leaves.
#if defined(__SANITIZE_ADDRESS__)
#define QLCRYPT_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLCRYPT_TEST_UNDER_ASAN 1
#endif
#endif
