#pragma once
// The shared transfer table: 513 samples of the curve over -0.5..+0.5 plus a guard entry,
// and the per-sample lookup through it.

#include <cstdint>
#include <emmintrin.h>

namespace kerrow {

inline constexpr int32_t kTableEntries = 514;   // what the module asks the host for
inline constexpr int32_t kTableLastEntry = 512; // 513 is the guard, never written

// The shaped output for one input sample, exactly as the reference defines it.
// Must run under downward rounding (RoundDownward): the floor is the conversion of the
// position in the current mode, and every step's rounding is part of the result.
inline float lookupTable(const float* table, float s) {
    const double p = (static_cast<double>(s) + 0.5) * 512.0;
    // Clamped ends give the entry itself: a garbage neighbour must not leak in through 0 * x.
    if (!(p >= 0.0)) {
        return table[0];
    }
    if (p >= static_cast<double>(kTableLastEntry)) {
        return table[kTableLastEntry];
    }
    const int32_t i = _mm_cvtsd_si32(_mm_set_sd(p));
    const double f = p - static_cast<double>(i);
    const double low = table[i];
    const double high = table[i + 1];
    return static_cast<float>(low + f * (high - low));
}

} // namespace kerrow
