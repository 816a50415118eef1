#include "shaper/table_build.h"

#include "shaper/transfer_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kerrow {

namespace {

// A point's table position: x * 512 * 0.01, with 0.01 as the float nearest it. The float
// falls short of 0.01, which moves some segments' ends down by one entry; the module's
// sound includes that, and the golden output test holds the output to those bits.
float tablePosition(const CurvePoint& point) {
    return static_cast<float>(static_cast<double>(point.x) * kTableLastEntry *
                              static_cast<double>(0.01f));
}

// The whole part of a position, saturated: an infinite position must not become an
// arbitrary start for the next segment.
int32_t wholePart(float position) {
    if (position != position) {
        return 0;
    }
    if (position >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (position <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(position);
}

float entryFor(double curveY) {
    return static_cast<float>((50.0 - curveY) / 100.0);
}

} // namespace

void buildTableFromCurve(float* table, const Curve& points) {
    int32_t start = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double y0 = points[k - 1].y;
        const double y1 = points[k].y;
        const float end = tablePosition(points[k]);
        const double span = static_cast<double>(end) - static_cast<double>(start);
        // The segment's shape uses its true start; only the entries it writes are limited.
        for (int32_t i = std::max(start, int32_t{0}); i <= kTableLastEntry && i < end; ++i) {
            const double f = (static_cast<double>(i) - static_cast<double>(start)) / span;
            const float v = static_cast<float>(y0 + f * (y1 - y0));
            table[i] = entryFor(v);
        }
        start = wholePart(end);
    }
    const double e510 = table[kTableLastEntry - 2];
    const double e511 = table[kTableLastEntry - 1];
    table[kTableLastEntry] = static_cast<float>(e511 + e511 - e510);
}

} // namespace kerrow
