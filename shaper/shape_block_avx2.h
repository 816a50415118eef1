#pragma once
// The AVX2 routine: call it only where the processor and the system offer AVX2.

#include "frame/real_time.h"

#include <cstdint>

namespace kerrow {

KERROW_REAL_TIME void shapeBlockAvx2(const float* table, const float* in, float* out,
                                     int32_t count);

} // namespace kerrow
