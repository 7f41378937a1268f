// Aligned memory and block copy helpers shared by the engine, its modules and
// the core.
#pragma once

namespace engine {

// 16-byte aligned memory of `bytes` bytes; null on failure or when bytes <= 0.
void* allocateAligned(int bytes);
// Frees memory from allocateAligned; null is ignored.
void freeAligned(void* p);
// Copies `bytes` bytes (nothing when bytes <= 0). The ranges must not overlap.
void copyBytes(void* dst, const void* src, int bytes);
// Writes `value` into `count` floats (nothing when count <= 0).
void fillValue(float* dst, float value, int count);

}  // namespace engine
