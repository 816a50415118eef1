#pragma once
// The plain processing loop: every sample through lookupTable, in order. The fast routines
// are held to its bits.

#include "frame/real_time.h"
#include "shaper/transfer_table.h"

#include <cstdint>

namespace kerrow {

// Must run under RoundDownward. Each input sample is read before the output sample at the
// same place is written, so in and out may be the same buffer.
KERROW_REAL_TIME inline void shapeBlockPlain(const float* table, const float* in, float* out,
                                             int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = lookupTable(table, in[i]);
    }
}

} // namespace kerrow
