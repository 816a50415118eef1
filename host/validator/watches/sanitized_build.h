#pragma once
// KERROW_ADDRESS_SANITIZED is defined when this build runs under AddressSanitizer, which
// brings its own allocator and leak checker and makes everything slower. gcc and clang
// announce the sanitizer differently.

#if defined(__SANITIZE_ADDRESS__)
#define KERROW_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERROW_ADDRESS_SANITIZED 1
#endif
#endif
