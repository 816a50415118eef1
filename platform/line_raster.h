#pragma once
// The 1-pixel solid line as the system's drawing layer sets it, in plain portable code so
// that a test in the Windows build can hold it against the real thing.

#include <cstdint>

namespace kerrow::raster {

// 32-bit pixels, row after row from the top; `pixels` holds width * height of them.
struct Surface {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Sets the pixels from (x0, y0) towards (x1, y1), the last point not drawn, clipped to the
// surface. One pixel per step along the major axis; the minor coordinate is the nearest one,
// and a tie takes the smaller. Exact over the whole 32-bit range, and the work is bounded by
// the surface's size, not the line's length.
void drawLine(const Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint32_t pixel);

} // namespace kerrow::raster
