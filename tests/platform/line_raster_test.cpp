// The line rasteriser on cases small enough to read; the Windows build also holds it against
// the system's drawing on many random lines.
#include "platform/line_raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace kerrow::testing {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;

// The pixels set on a 64 x 64 surface, relative to a start at (32, 32).
Pixels lineFromCentre(int32_t dx, int32_t dy) {
    std::vector<uint32_t> pixels(64 * 64, 0);
    raster::drawLine(raster::Surface{pixels.data(), 64, 64}, 32, 32, 32 + dx, 32 + dy, 1);
    Pixels set;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            if (pixels[static_cast<size_t>(y * 64 + x)] != 0) {
                set.insert({x - 32, y - 32});
            }
        }
    }
    return set;
}

TEST(LineRaster, TiesTakeTheSmallerCoordinateInEveryOctant) {
    struct Case {
        int32_t dx;
        int32_t dy;
        Pixels pixels;
    };
    const Case cases[] = {
        {4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {4, -1, {{0, 0}, {1, 0}, {2, -1}, {3, -1}}},
        {-4, 1, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 1}}},
        {-4, -1, {{0, 0}, {-1, 0}, {-2, -1}, {-3, -1}}},
        {1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
        {1, -4, {{0, 0}, {0, -1}, {0, -2}, {1, -3}}},
        {-1, 4, {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}}},
        {-1, -4, {{0, 0}, {0, -1}, {-1, -2}, {-1, -3}}},
        {6, 3, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {-6, 3, {{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}, {-4, 2}, {-5, 2}}},
        {3, -6, {{0, 0}, {0, -1}, {1, -2}, {1, -3}, {2, -4}, {2, -5}}},
        {-3, -6, {{0, 0}, {-1, -1}, {-1, -2}, {-2, -3}, {-2, -4}, {-3, -5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineFromCentre(c.dx, c.dy), c.pixels) << c.dx << "," << c.dy;
    }
}

TEST(LineRaster, StraightAndDiagonalLinesStopBeforeTheirEnd) {
    EXPECT_EQ(lineFromCentre(3, 0), (Pixels{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(lineFromCentre(0, -2), (Pixels{{0, 0}, {0, -1}}));
    EXPECT_EQ(lineFromCentre(-3, 3), (Pixels{{0, 0}, {-1, 1}, {-2, 2}}));
    EXPECT_EQ(lineFromCentre(1, 1), (Pixels{{0, 0}}));
    EXPECT_EQ(lineFromCentre(0, 0), Pixels{});
}

TEST(LineRaster, ClippingKeepsThePixelsOfTheWholeLine) {
    // A line drawn whole on a big surface, and the same line on a window of it.
    constexpr int32_t big = 200;
    std::vector<uint32_t> whole(big * big, 0);
    raster::drawLine(raster::Surface{whole.data(), big, big}, 3, 190, 197, 7, 1);
    std::vector<uint32_t> window(big * big, 0);
    // Shift the line so the window's origin sits at (50, 40) of the big surface.
    raster::drawLine(raster::Surface{window.data(), 60, 50}, 3 - 50, 190 - 40, 197 - 50, 7 - 40, 1);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 60; ++x) {
            EXPECT_EQ(window[static_cast<size_t>(y * 60 + x)],
                      whole[static_cast<size_t>((y + 40) * big + (x + 50))])
                << x << "," << y;
        }
    }
}

TEST(LineRaster, LinesAcrossTheWholeIntRangeAreExactAndCheap) {
    std::vector<uint32_t> pixels(16 * 16, 0);
    const raster::Surface surface{pixels.data(), 16, 16};
    // Through (8, 8) from one corner of the int range to the other.
    raster::drawLine(surface, INT_MIN + 16, INT_MIN + 16, INT_MAX, INT_MAX, 1);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(pixels[static_cast<size_t>(i * 16 + i)], 1u) << i;
    }
    // Far away: nothing, and nothing written outside the surface.
    std::fill(pixels.begin(), pixels.end(), 0);
    raster::drawLine(surface, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 1);
    raster::drawLine(surface, -5, -5, -5, INT_MAX, 1);
    for (uint32_t p : pixels) {
        EXPECT_EQ(p, 0u);
    }
}

TEST(LineRaster, AnEmptySurfaceTakesNothing) {
    raster::drawLine(raster::Surface{nullptr, 0, 0}, 0, 0, 10, 10, 1);
    raster::drawLine(raster::Surface{nullptr, 10, 0}, 0, 0, 10, 10, 1);
}

} // namespace
} // namespace kerrow::testing
