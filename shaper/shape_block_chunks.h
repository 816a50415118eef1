#pragma once
// Runs a vector kernel over a block in chunks. Within a chunk the kernel first locates every
// sample in the table, then interpolates: the table loads then wait on nothing but a load of
// their index, so the processor overlaps many samples' work.
// Included by one translation unit per instruction set, with kernels of internal linkage only.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kerrow {

// What a kernel takes at once unless it says otherwise: its staged positions must fit on a
// small stack frame.
inline constexpr int32_t kChunkSamples = 64;

// A kernel's shape(in, out, n) shapes n samples, n a multiple of Kernel::width and at most
// Kernel::chunkSamples, reading each input before writing its output.
// Fewer than Kernel::width samples, through a whole step. A kernel may have a way of its own,
// shapeFew(in, out, count).
template <class Kernel>
void shapeStaged(const Kernel& kernel, const float* in, float* out, int32_t count) {
    if constexpr (requires { kernel.shapeFew(in, out, count); }) {
        kernel.shapeFew(in, out, count);
        return;
    }
    float staged[Kernel::width] = {}; // zeros lie inside the table: harmless filler
    std::memcpy(staged, in, sizeof(float) * static_cast<uint32_t>(count));
    kernel.shape(staged, staged, Kernel::width);
    std::memcpy(out, staged, sizeof(float) * static_cast<uint32_t>(count));
}

template <class Kernel>
void shapeInChunks(const Kernel& kernel, const float* in, float* out, int32_t count) {
    if (count <= 0) {
        return;
    }
    // An output ahead of its input by less than the block: one sample at a time reads inputs
    // that earlier outputs overwrote, where a stretch reads all of its own first. So a stretch
    // takes no more samples than the output is ahead, and under a step's worth goes one by one.
    int32_t chunk = Kernel::chunkSamples;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in);
    if (ahead != 0 && ahead < sizeof(float) * static_cast<uint32_t>(std::min(count, chunk))) {
        chunk = static_cast<int32_t>(ahead / sizeof(float)) / Kernel::width * Kernel::width;
        if (chunk == 0) {
            for (int32_t k = 0; k < count; ++k) {
                shapeStaged(kernel, in + k, out + k, 1);
            }
            return;
        }
    }
    for (; count >= chunk; count -= chunk) {
        kernel.shape(in, out, chunk);
        in += chunk;
        out += chunk;
    }
    const int32_t whole = count - count % Kernel::width;
    if (whole > 0) {
        kernel.shape(in, out, whole);
    }
    if (whole < count) {
        shapeStaged(kernel, in + whole, out + whole, count - whole);
    }
}

} // namespace kerrow
