// Windows build only: our line rasteriser against the system's 1-pixel solid pen, pixel for
// pixel, on seeded random lines and polylines (KERROW_SEED picks another seed).
#include "platform/line_raster.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace kerrow::testing {
namespace {

// Draws each random figure twice, once by GDI into a 32-bit bitmap whose memory the test can read
// and once by raster::drawLine into a vector, then counts the pixels that differ. The fixture
// holds both images, and since drawing only adds pixels, each figure goes through clear(), the two
// drawings and differences() in that order. Both tests stop after five failing figures and print
// the seed, so that a run can be repeated.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
// The system's coordinate space is 27 bits wide; our rasteriser is exact beyond it too.
constexpr int32_t kFar = 1 << 27;

// Text that does not begin with a number makes strtoul return 0, so the run then uses seed 0 and
// not the default.
uint32_t seed() {
    const char* text = std::getenv("KERROW_SEED");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20240601u;
}

class SystemSurface : public ::testing::Test {
protected:
    void SetUp() override {
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        // A negative height stores the top row first, and 32-bit rows carry no padding, so pixel
        // (x, y) sits at y * kWidth + x in both images.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap_, nullptr);
        // This memory belongs to the bitmap and is gone once TearDown deletes it.
        bits_ = static_cast<uint32_t*>(bits);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        pen_ = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        oldPen_ = SelectObject(dc_, pen_);
    }
    void TearDown() override {
        // GDI does not delete a pen or bitmap properly while a device context holds it, so the
        // original objects go back in first.
        SelectObject(dc_, oldPen_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(pen_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    void clear() {
        std::fill_n(bits_, kWidth * kHeight, 0u);
        ours_.assign(kWidth * kHeight, 0u);
    }
    // Pixels where the system and we differ.
    int differences() {
        // GDI may batch drawing calls; without the flush the loop could read the bitmap before the
        // line has reached it.
        GdiFlush();
        int count = 0;
        for (size_t i = 0; i < ours_.size(); ++i) {
            // The top byte of a BI_RGB pixel carries no colour, so it is masked off.
            count += (bits_[i] & 0x00FFFFFF) != ours_[i] ? 1 : 0;
        }
        return count;
    }
    // ours_ has no storage until the first clear(), so that call must come before this one.
    raster::Surface ours() { return raster::Surface{ours_.data(), kWidth, kHeight}; }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HPEN pen_ = nullptr;
    HGDIOBJ oldPen_ = nullptr;
    uint32_t* bits_ = nullptr;
    std::vector<uint32_t> ours_;
};

TEST_F(SystemSurface, RandomLinesSetTheSamePixels) {
    std::mt19937 rng(seed());
    auto any = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    int lit = 0;
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 5; ++i) {
        // Cases 1 and 2 keep this point as their start, the default case makes it the midpoint,
        // and case 0 replaces it.
        int32_t x0 = any(0, kWidth - 1);
        int32_t y0 = any(0, kHeight - 1);
        int32_t x1 = 0;
        int32_t y1 = 0;
        switch (i % 4) {
        case 0: // short lines around and across the edges
            x0 = any(-20, kWidth + 20);
            y0 = any(-20, kHeight + 20);
            x1 = any(-20, kWidth + 20);
            y1 = any(-20, kHeight + 20);
            break;
        case 1: // from inside to a few thousand pixels away
            x1 = any(-20000, 20000);
            y1 = any(-20000, 20000);
            break;
        case 2: // from inside to the edge of the coordinate space
            x1 = any(-kFar, kFar);
            y1 = any(-kFar, kFar);
            break;
        default: { // long lines through the surface, both ends far outside
            const int32_t px = x0;
            const int32_t py = y0;
            x0 = any(-kFar / 2, kFar / 2);
            y0 = any(-kFar / 2, kFar / 2);
            // Mirrors the start through (px, py): px = 10 and x0 = -1000 give x1 = 1020. Halving
            // kFar for the start keeps the mirrored end within kFar too.
            x1 = 2 * px - x0;
            y1 = 2 * py - y0;
            break;
        }
        }
        clear();
        MoveToEx(dc_, x0, y0, nullptr);
        LineTo(dc_, x1, y1);
        raster::drawLine(ours(), x0, y0, x1, y1, 0x00FFFFFF);
        lit += std::count(ours_.begin(), ours_.end(), 0x00FFFFFFu) > 0 ? 1 : 0;
        const int differ = differences();
        if (differ != 0) {
            ++failures;
            ADD_FAILURE() << differ << " pixels differ on (" << x0 << "," << y0 << ")-(" << x1
                          << "," << y1 << "), seed " << seed();
        }
    }
    // Guards against comparing blank images. Stopping early on failures can leave lit short and
    // fail this as well.
    EXPECT_GT(lit, 30000) << "most lines cross the surface";
}

TEST_F(SystemSurface, RandomPolylinesSetTheSamePixels) {
    std::mt19937 rng(seed() + 1);
    auto any = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    int failures = 0;
    for (int i = 0; i < 10000 && failures < 5; ++i) {
        std::vector<POINT> points(static_cast<size_t>(any(2, 9)));
        for (POINT& p : points) {
            p.x = any(-10, kWidth + 10);
            p.y = any(-10, kHeight + 10);
        }
        // With only two points this yields a line of zero length, which must set no pixel.
        if (i % 3 == 0) { // closed, as the editor's handles are
            points.back() = points.front();
        }
        clear();
        ASSERT_TRUE(Polyline(dc_, points.data(), static_cast<int>(points.size())));
        // Each drawLine leaves out its end pixel and the next segment sets it as its start, so a
        // shared corner is not lost and only the last point stays open, as with Polyline.
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            raster::drawLine(ours(), points[k].x, points[k].y, points[k + 1].x, points[k + 1].y,
                             0x00FFFFFF);
        }
        const int differ = differences();
        if (differ != 0) {
            ++failures;
            ADD_FAILURE() << differ << " pixels differ on polyline " << i << ", seed " << seed();
        }
    }
}

} // namespace
} // namespace kerrow::testing
