#pragma once
// Runs a vector kernel over a block: whole steps, then the tail through a staging buffer so
// that every sample goes through the same arithmetic. Kernel::shape reads all Kernel::width
// inputs before it writes an output.
// Included by one translation unit per instruction set, with kernels of internal linkage only,
// so nothing compiled for a wider instruction set can stand in for anything used elsewhere.

#include <cstdint>
#include <cstring>

namespace kerrow {

template <class Kernel>
void shapeTail(const float* table, const float* in, float* out, int32_t count) {
    float staged[Kernel::width] = {}; // zeros lie inside the table: harmless filler
    std::memcpy(staged, in, sizeof(float) * static_cast<uint32_t>(count));
    Kernel::shape(table, staged, staged);
    std::memcpy(out, staged, sizeof(float) * static_cast<uint32_t>(count));
}

template <class Kernel>
void shapeInSteps(const float* table, const float* in, float* out, int32_t count) {
    if (count <= 0) {
        return;
    }
    // An output a few samples ahead of its own input: one sample at a time reads inputs
    // already overwritten, which a whole step would have read before writing. Keep that order.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in);
    if (ahead != 0 && ahead < sizeof(float) * Kernel::width) {
        for (int32_t k = 0; k < count; ++k) {
            shapeTail<Kernel>(table, in + k, out + k, 1);
        }
        return;
    }
    int32_t k = 0;
    for (; k <= count - Kernel::width; k += Kernel::width) {
        Kernel::shape(table, in + k, out + k);
    }
    if (k < count) {
        shapeTail<Kernel>(table, in + k, out + k, count - k);
    }
}

} // namespace kerrow
