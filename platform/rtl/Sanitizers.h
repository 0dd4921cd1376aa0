// Whether the build runs under AddressSanitizer: QD4_ASAN is 1 then, with
// GCC (which defines __SANITIZE_ADDRESS__) and with clang (which answers
// __has_feature(address_sanitizer)) alike.  Code that hands out memory of its
// own (pools, caches of blocks) tells the sanitizer about it under QD4_ASAN.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QD4_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD4_ASAN 1
#endif
#endif
#ifndef QD4_ASAN
#define QD4_ASAN 0
#endif
