#pragma once
// The curve a module's transfer table stands for, read the way the interface defines it: an
// input sample s lies at position (s + 0.5) * 512, entries 0..512 are joined by straight
// lines, and the curve holds flat beyond them. The host reads a table it keeps itself (the
// old curve of a crossfade) or the one the module built (the antiderivative stage).

#include "frame/real_time.h"

#include <cmath>
#include <cstddef>

namespace kerrow::chain {

inline constexpr size_t kCurveEntries = 513; // entries 0..512; the guard entry is never read
inline constexpr int kLastEntry = 512;

inline double tablePosition(float s) {
    return (static_cast<double>(s) + 0.5) * 512.0;
}

// The curve at `s`. Rounds to nearest, where the module's own routine rounds
// down: the two may differ in the last bit.
KERROW_REAL_TIME inline float readTable(const float* table, float s) {
    const double p = tablePosition(s);
    if (!(p >= 0.0)) { // below the table, or not a number: the module gives entry 0 too
        return table[0];
    }
    if (p >= kLastEntry) {
        return table[kLastEntry];
    }
    const auto i = static_cast<int>(p);
    const double low = table[i];
    return static_cast<float>(low + (p - i) * (static_cast<double>(table[i + 1]) - low));
}

} // namespace kerrow::chain
