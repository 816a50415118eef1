#pragma once
// The fast block routines of the audio path. Each maps count samples of in through the
// table into out, bit for bit as lookupTable does one sample at a time, and must run under
// downward rounding (RoundDownward). in and out may be the same buffer.

#include "frame/real_time.h"

#include <cstdint>

namespace kerrow {

using ShapeBlockRoutine = void (*)(const float* table, const float* in, float* out, int32_t count);

// The fastest routine this processor runs, chosen once.
KERROW_REAL_TIME void shapeBlock(const float* table, const float* in, float* out, int32_t count);

// The individual routines, for tests and benchmarks.
KERROW_REAL_TIME void shapeBlockSse2(const float* table, const float* in, float* out,
                                     int32_t count);
// The AVX2 routine, or null where the processor or the system does not offer AVX2.
ShapeBlockRoutine avx2ShapeBlockRoutine();

} // namespace kerrow
