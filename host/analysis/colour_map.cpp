/*
 * Turns a position from 0 to 1 into a packed 0xRRGGBB colour. A 256-entry table is computed on
 * first use by moving lightness and hue evenly through OKLab and converting to sRGB; after that a
 * call is only a lookup.
 */
#include "host/analysis/colour_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kerrow::analysis {

namespace {

constexpr int kEntries = 256;

struct Rgb {
    double r, g, b;
};

// OKLab to linear sRGB, as its author publishes it.
Rgb linearFromOklab(double lightness, double a, double b) {
    // The cube undoes the cube root that OKLab applies to the cone responses.
    const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3.0);
    const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3.0);
    const double s = std::pow(lightness - 0.0894841775 * a - 1.2914855480 * b, 3.0);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

bool inGamut(const Rgb& c) {
    return std::min({c.r, c.g, c.b}) >= 0.0 && std::max({c.r, c.g, c.b}) <= 1.0;
}

int encoded(double linear) {
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

uint32_t colourAt(double t) {
    // Lightness rises steadily from 0.14 to 0.96, so a higher position is meant to look brighter;
    // hue runs from 290 to 460 degrees, which is 100.
    const double lightness = 0.14 + 0.82 * t;
    const double hue = (290.0 + 170.0 * t) * std::numbers::pi / 180.0;
    // Strongest in the middle; less where the gamut cannot hold it at this lightness.
    double chroma = 0.02 + 0.16 * std::pow(std::sin(std::numbers::pi * t), 0.6);
    Rgb c = linearFromOklab(lightness, chroma * std::cos(hue), chroma * std::sin(hue));
    // Gives up only chroma, leaving lightness and hue as chosen. The test on chroma ends the loop
    // at grey even if rounding keeps the colour outside the gamut.
    while (!inGamut(c) && chroma > 0.0) {
        chroma = std::max(0.0, chroma - 0.002);
        c = linearFromOklab(lightness, chroma * std::cos(hue), chroma * std::sin(hue));
    }
    return static_cast<uint32_t>(encoded(c.r) << 16 | encoded(c.g) << 8 | encoded(c.b));
}

const std::array<uint32_t, kEntries>& table() {
    static const std::array<uint32_t, kEntries> entries = [] {
        std::array<uint32_t, kEntries> made{};
        for (int i = 0; i < kEntries; ++i) {
            made[static_cast<size_t>(i)] = colourAt(i / double(kEntries - 1));
        }
        return made;
    }();
    return entries;
}

} // namespace

uint32_t levelColour(double position) {
    // NaN needs its own case because clamp would pass it through to lround, giving an unusable
    // index.
    const double t = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    // Rounds to the nearest entry: 0.5 gives 127.5 and so entry 128.
    return table()[static_cast<size_t>(std::lround(t * (kEntries - 1)))];
}

} // namespace kerrow::analysis
