#pragma once
// The shared transfer table: 513 samples of the curve over -0.5..+0.5 plus a guard entry,
// and the per-sample lookup through it.

#include "frame/real_time.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace kerrow {

inline constexpr int32_t kTableEntries = 514;    // what the module asks the host for
inline constexpr int32_t kTableLastEntry = 512;  // entries 0..512 hold the curve
inline constexpr int32_t kTableGuardEntry = 513; // never written

// The table's name: this prefix, then the module's handle as the lower-case hexadecimal of
// its 32-bit pattern, so that every module with one handle shares one table.
inline constexpr char kTableNamePrefix[] = "QM wave shaper curve ";
inline constexpr std::size_t kTableNameSize = sizeof kTableNamePrefix + 8;

inline void formatTableName(char (&name)[kTableNameSize], int32_t handle) {
    std::fill_n(name, kTableNameSize, '\0');
    char* digits = std::copy_n(kTableNamePrefix, sizeof kTableNamePrefix - 1, name);
    std::to_chars(digits, name + kTableNameSize - 1, static_cast<uint32_t>(handle), 16);
}

// The shaped output for one input sample. This is the definition: every faster routine
// must give these bits for every input, NaNs and infinities included.
// Must run under downward rounding (RoundDownward): the floor is the conversion of the
// position in the current mode, and every step's rounding is part of the result.
KERROW_REAL_TIME inline float lookupTable(const float* table, float s) {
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
