#pragma once
// The AVX-512 routine: call it only where the processor and the system offer AVX-512F.

#include "frame/real_time.h"

#include <cstdint>

namespace kerrow {

// lookupTable's bits in any rounding mode of the caller: each step rounds downward by its own
// instruction, and none raises a flag.
KERROW_REAL_TIME void shapeBlockAvx512(const float* table, const float* in, float* out,
                                       int32_t count);

} // namespace kerrow
