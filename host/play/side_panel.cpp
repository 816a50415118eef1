/*
 * Keeps a curve and two meter levels and paints them into one pixel buffer. showCurve() and
 * showLevels() only store values; draw() clears the buffer and paints all of it again, the plot
 * first and the bars to its right. It returns a reference to that same buffer, so the next draw()
 * overwrites what a caller still holds. text() and meter() paint through fill(), which does the
 * clipping.
 */
#include "host/play/side_panel.h"

#include "platform/line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kerrow::play {

namespace {

constexpr int32_t kMargin = 8;
constexpr int32_t kBarWidth = 14;
constexpr int32_t kLabelHeight = 9;
constexpr uint32_t kPanel = 0x15171B;
constexpr uint32_t kPlot = 0x1E2126;
constexpr uint32_t kGrid = 0x3A3F47;
constexpr uint32_t kCurve = 0xF2C14E;
constexpr uint32_t kIn = 0x6CC4A1;
constexpr uint32_t kOut = 0xF2C14E;
constexpr uint32_t kLabel = 0xB8BEC7;
// Full scale of the bars: the curve's range, 5 V.
constexpr float kFullScale = 0.5f;
constexpr float kFallPerFrame = 0.92f;

// Three columns by five rows, bit 14 top left, for the few letters the panel writes.
uint16_t glyph(char letter) {
    switch (letter) {
    case 'I':
        return 0b111'010'010'010'111;
    case 'N':
        return 0b101'111'111'111'101;
    case 'O':
        return 0b111'101'101'101'111;
    case 'U':
        return 0b101'101'101'101'111;
    case 'T':
        return 0b111'010'010'010'010;
    default:
        return 0;
    }
}

} // namespace

SidePanel::SidePanel(int32_t height)
    : width_(0), height_(std::max(height, int32_t{60})), plotSide_(0) {
    plotSide_ = std::max(height_ - 2 * kMargin, int32_t{20});
    // A height of 76 gives a plot 60 wide, and a panel of 8 + 60 + 8 + 2 * 22 = 120.
    width_ = kMargin + plotSide_ + kMargin + 2 * (kBarWidth + kMargin);
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), kPanel);
    // The module's straight line until the first curve comes.
    for (size_t i = 0; i < kCurveEntries; ++i) {
        // Runs from -0.5 at the first entry to 0.5 at the last, output equal to input.
        curve_[i] = static_cast<float>(i) / (kCurveEntries - 1) - 0.5f;
    }
}

void SidePanel::showLevels(PlaySession::Levels levels) {
    // A higher level shows at once and a lower one is approached in steps: after 0.5, silence
    // gives 0.46, then 0.4232. The fall is per call, so its speed depends on how often this is
    // called.
    shownIn_ = std::max(levels.in, shownIn_ * kFallPerFrame);
    shownOut_ = std::max(levels.out, shownOut_ * kFallPerFrame);
}

void SidePanel::fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // The bounds are cut to the panel, so a rectangle may hang over an edge, and one with no width
    // or height paints nothing.
    for (int32_t row = std::max(y, 0); row < std::min(y + h, height_); ++row) {
        for (int32_t column = std::max(x, 0); column < std::min(x + w, width_); ++column) {
            pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                    static_cast<size_t>(column)] = colour;
        }
    }
}

void SidePanel::text(int32_t x, int32_t y, const char* letters, uint32_t colour) {
    // Three columns for the letter and one left blank.
    for (; *letters != '\0'; ++letters, x += 4) {
        const uint16_t bits = glyph(*letters);
        for (int32_t cell = 0; cell < 15; ++cell) {
            // Cell 0 is bit 14 and cell 14 is bit 0; cell 5 lands in column 2 of row 1.
            if ((bits >> (14 - cell)) & 1) {
                fill(x + cell % 3, y + cell / 3, 1, 1, colour);
            }
        }
    }
}

void SidePanel::meter(int32_t x, const char* label, float level, uint32_t colour) {
    const int32_t top = kMargin;
    const int32_t height = height_ - 2 * kMargin - kLabelHeight;
    fill(x, top, kBarWidth, height, kPlot);
    // A level of 0.25 fills half the bar. One that is infinite or not a number fills it all;
    // clamp() would let a NaN through to lround(), which has no defined answer for it.
    const float fraction = std::clamp(std::isfinite(level) ? level / kFullScale : 1.0f, 0.0f, 1.0f);
    const auto lit = static_cast<int32_t>(std::lround(fraction * static_cast<float>(height)));
    fill(x, top + height - lit, kBarWidth, lit, colour);
    // The + 1 discounts the blank column after the last letter: "IN" starts (14 - 8 + 1) / 2 = 3
    // pixels in.
    text(x + (kBarWidth - static_cast<int32_t>(std::strlen(label)) * 4 + 1) / 2, top + height + 3,
         label, kLabel);
}

const std::vector<uint32_t>& SidePanel::draw() {
    std::ranges::fill(pixels_, kPanel);
    fill(kMargin, kMargin, plotSide_, plotSide_, kPlot);
    const raster::Surface surface{pixels_.data(), width_, height_};
    const int32_t middle = kMargin + plotSide_ / 2;
    raster::drawLine(surface, kMargin, middle, kMargin + plotSide_, middle, kGrid);
    raster::drawLine(surface, middle, kMargin, middle, kMargin + plotSide_, kGrid);
    // Input across, from -5 V on the left; output up, +5 V at the top.
    const auto toPixel = [&](size_t entry) {
        const double across = static_cast<double>(entry) / (kCurveEntries - 1);
        // Values are held to the plot's range and one that is not finite goes on the middle line,
        // so each point stays inside the plot.
        const double value =
            std::isfinite(curve_[entry]) ? std::clamp(curve_[entry], -0.5f, 0.5f) : 0.0;
        // With a side of 60 the first entry falls on column 8 and the last on column 67, the
        // plot's last column.
        return std::pair{kMargin + static_cast<int32_t>(std::lround(across * (plotSide_ - 1))),
                         kMargin +
                             static_cast<int32_t>(std::lround((0.5 - value) * (plotSide_ - 1)))};
    };
    auto [x0, y0] = toPixel(0);
    for (size_t entry = 1; entry < kCurveEntries; ++entry) {
        const auto [x1, y1] = toPixel(entry);
        raster::drawLine(surface, x0, y0, x1, y1, kCurve);
        x0 = x1;
        y0 = y1;
    }
    // x0 and y0 now hold the last entry, whose pixel is set here whatever drawLine() does with its
    // end point.
    fill(x0, y0, 1, 1, kCurve);
    const int32_t meters = kMargin + plotSide_ + kMargin;
    meter(meters, "IN", shownIn_, kIn);
    meter(meters + kBarWidth + kMargin, "OUT", shownOut_, kOut);
    return pixels_;
}

} // namespace kerrow::play
