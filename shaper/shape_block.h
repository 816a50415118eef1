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

// Blocks shorter than this go sample by sample: setting up the vectors would cost more.
inline constexpr int32_t kShortBlock = 8;
// Shapes a block in whatever rounding mode the caller runs, bit for bit as the routines above
// under RoundDownward, so that the caller needs no switch. Null where the processor or the
// system does not offer AVX-512F: then the caller switches and calls shapeBlock.
ShapeBlockRoutine selfRoundingShapeRoutine();

} // namespace kerrow
