#pragma once
// What a curve text should do to a signal, worked out from the points alone: exact output at
// the table positions where points land, the straight lines between them elsewhere.

#include "shaper/curve_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kerrow::testing {

// The input sample that lies exactly on table position i (0..512).
inline float inputAtPosition(int32_t i) {
    return static_cast<float>(i - 256) / 512.0f;
}

struct CurveExpectation {
    Curve points{};

    explicit CurveExpectation(const std::string& text) { parseCurve(points, text); }

    // The table position a point's value lands on: the whole part of x * 5.12, worked in
    // double with 0.01 as a single-precision constant, then stored as a float.
    static int32_t landingPosition(float x) {
        return static_cast<int32_t>(
            static_cast<float>(static_cast<double>(x) * 512.0 * static_cast<double>(0.01f)));
    }
    static float outputOf(float y) { return static_cast<float>((50.0 - y) / 100.0); }

    // Inputs on the landing positions of points 0 to 9, whose outputs are exact (point 10
    // lands on 512, which continues entries 510 and 511 and is exact only up to rounding),
    // followed by a ramp across the whole range and a little beyond.
    std::vector<float> testSignal() const {
        std::vector<float> signal;
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            signal.push_back(inputAtPosition(k == 0 ? 0 : landingPosition(points[k].x)));
        }
        for (int32_t i = 0; i <= 600; ++i) {
            signal.push_back(-0.6f + 1.2f * static_cast<float>(i) / 600.0f);
        }
        return signal;
    }

    // The curve's straight lines between the points' own positions. The table starts each
    // segment at the whole part of a position, which shifts it by less than one position:
    // the tolerance allows that much of the steepest slope.
    float lineAt(float input) const {
        const double p = std::clamp((static_cast<double>(input) + 0.5) * 512.0, 0.0, 512.0);
        for (size_t k = 1; k < points.size(); ++k) {
            const double from = k == 1 ? 0.0 : points[k - 1].x * 5.12;
            const double to = points[k].x * 5.12;
            if (p <= to || k + 1 == points.size()) {
                const double f = to > from ? (p - from) / (to - from) : 1.0;
                const double y = points[k - 1].y + f * (points[k].y - points[k - 1].y);
                return static_cast<float>((50.0 - y) / 100.0);
            }
        }
        return 0.0f;
    }
    double tolerance() const {
        double steepest = 0.0;
        for (size_t k = 1; k < points.size(); ++k) {
            const double run = points[k].x * 5.12 - (k == 1 ? 0.0 : points[k - 1].x * 5.12);
            if (run > 0.0) {
                steepest =
                    std::max(steepest, std::abs(points[k].y - points[k - 1].y) / 100.0 / run);
            }
        }
        return steepest + 1e-6;
    }

    // Checks output against testSignal()'s input.
    void check(std::span<const float> input, std::span<const float> output) const {
        ASSERT_EQ(input.size(), output.size());
        const size_t exact = points.size() - 1;
        for (size_t k = 0; k < exact && k < input.size(); ++k) {
            EXPECT_EQ(output[k], outputOf(points[k].y)) << "at point " << k;
        }
        for (size_t i = exact; i < input.size(); ++i) {
            EXPECT_NEAR(output[i], lineAt(input[i]), tolerance()) << "input " << input[i];
        }
    }
};

} // namespace kerrow::testing
