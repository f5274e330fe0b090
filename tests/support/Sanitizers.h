// Whether this build runs under AddressSanitizer or ThreadSanitizer (gcc names them with
// macros, clang with __has_feature). Their shadow memory does not fit under an
// address-space limit; under them scripts/sanitizers.sh bounds single allocations instead.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VALDOR_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VALDOR_UNDER_SANITIZER 1
#endif
#endif
#ifndef VALDOR_UNDER_SANITIZER
#define VALDOR_UNDER_SANITIZER 0
#endif
