#include "platform/line_raster.h"

#include <algorithm>

namespace kerrow::raster {

namespace {

// round(step * minor / major) with a tie going down when `tieDown`, for step < major:
// floor((2 * step * minor + major - tieDown) / (2 * major)), split so that nothing exceeds
// 64 bits for spans up to 2^32 - 1.
uint64_t minorOffset(uint64_t step, uint64_t minor, uint64_t major, bool tieDown) {
    const uint64_t product = step * minor;
    const uint64_t whole = product / major;
    const uint64_t rest = product % major;
    return whole + (2 * rest + major - (tieDown ? 1 : 0)) / (2 * major);
}

} // namespace

void drawLine(const Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint32_t pixel) {
    const int64_t dx = int64_t{x1} - x0;
    const int64_t dy = int64_t{y1} - y0;
    const auto spanX = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    const auto spanY = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const bool xMajor = spanX >= spanY;

    const int64_t majorStart = xMajor ? x0 : y0;
    const int64_t minorStart = xMajor ? y0 : x0;
    const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const uint64_t majorSpan = xMajor ? spanX : spanY;
    const uint64_t minorSpan = xMajor ? spanY : spanX;
    const int64_t majorSize = xMajor ? surface.width : surface.height;
    const int64_t minorSize = xMajor ? surface.height : surface.width;
    if (majorSpan == 0 || majorSize <= 0 || minorSize <= 0) {
        return;
    }
    // Ties take the smaller coordinate: towards the start when the minor axis grows.
    const bool tieDown = minorStep > 0;

    // Only the steps whose major coordinate lies on the surface.
    const auto steps = static_cast<int64_t>(majorSpan);
    int64_t first = 0;
    int64_t last = steps; // exclusive
    if (majorStep > 0) {
        first = std::max<int64_t>(first, -majorStart);
        last = std::min<int64_t>(last, majorSize - majorStart);
    } else {
        first = std::max<int64_t>(first, majorStart - majorSize + 1);
        last = std::min<int64_t>(last, majorStart + 1);
    }
    for (int64_t step = first; step < last; ++step) {
        const auto offset = static_cast<int64_t>(
            minorOffset(static_cast<uint64_t>(step), minorSpan, majorSpan, tieDown));
        const int64_t minor = minorStart + minorStep * offset;
        if (minor < 0 || minor >= minorSize) {
            continue;
        }
        const int64_t major = majorStart + majorStep * step;
        const int64_t x = xMajor ? major : minor;
        const int64_t y = xMajor ? minor : major;
        surface.pixels[y * surface.width + x] = pixel;
    }
}

} // namespace kerrow::raster
