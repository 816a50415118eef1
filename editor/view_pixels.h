#pragma once
// Conversions from editor units to view pixels that stay defined for any point a text can
// hold: far outside the view, infinite or not a number.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kerrow {

// Pixels per editor unit for a view extent: 100 units span the view.
inline float viewScale(int32_t extent) {
    return static_cast<float>(extent) * 0.01f;
}

// Truncation toward zero, saturated to the int range; not a number gives 0.
inline int32_t truncatePixel(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

inline int32_t offsetPixel(int32_t pixel, int32_t offset) {
    const int64_t sum = int64_t{pixel} + offset;
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(sum);
}

} // namespace kerrow
