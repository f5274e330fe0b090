// Floats side by side in one vector register, through the compilers' vector extensions,
// for posing paths that do the same operations on x and y (or on two vertices) at once:
// lane by lane each operation rounds as the scalar one does. Header-only; any thread.
#pragma once

#include <cstring>

namespace skeleton {

typedef float Floats2 __attribute__((vector_size(8)));   // x, y
typedef float Floats4 __attribute__((vector_size(16)));  // x, y of one vertex, then of another

inline Floats2 load2(const float* at) {
    Floats2 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Four floats' bits from `at`, whatever they hold.
inline Floats4 load4(const void* at) {
    Floats4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace skeleton
