/*
 * Thin wrappers over the C library, plus a fill loop, that turn empty sizes and null pointers into
 * a null result or no work.
 */
#include "engine/Memory.h"

#include <cstdlib>
#include <cstring>

namespace engine {

void* allocateAligned(int bytes) {
    if (bytes <= 0) return nullptr;
    void* p = nullptr;
    // posix_memalign reports failure through its return value.
    if (posix_memalign(&p, 16, static_cast<size_t>(bytes)) != 0) return nullptr;
    return p;
}

void freeAligned(void* p) {
    if (p) std::free(p);
}

void copyBytes(void* dst, const void* src, int bytes) {
    if (bytes <= 0 || !dst || !src) return;
    std::memcpy(dst, src, static_cast<size_t>(bytes));
}

void fillValue(float* dst, float value, int count) {
    if (!dst) return;
    for (int i = 0; i < count; ++i) dst[i] = value;
}

}  // namespace engine
