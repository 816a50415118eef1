#include "host/chain/antiderivative_curve.h"

#include <algorithm>
#include <cmath>

namespace kerrow::chain {

namespace {

// Below this distance of positions (a 5-millionth of the input range) no division by it is
// made: the fallbacks in step() stand in.
constexpr double kNear = 1e-4;
// Inputs are held within 8 times the table's width either side: the curve is flat there, so
// only samples beyond +-4 (40 V) are changed, and no sum grows past what a double holds well.
constexpr double kFar = 8.0 * kLastEntry;

double positionOf(float s) {
    const double p = tablePosition(s);
    if (p >= -kFar) {
        return std::min(p, kLastEntry + kFar);
    }
    return std::isnan(p) ? 0.0 : -kFar; // a NaN where the module puts it: entry 0
}

// (F2(b + o) - F2(a + o)) / (b - a) within one segment, from u = a and u = b; F1 when equal.
double localMeanSlope(const auto& g, double a, double b) {
    return g.area + g.value * (a + b) / 2.0 + g.slope * (a * a + a * b + b * b) / 6.0;
}

} // namespace

void AntiderivativeCurve::setTable(const float* table) {
    // Antiderivatives from position 256 (0 V), so that they stay small over the table.
    Segment below{0.0, table[0], 0.0, 0.0, 0.0};
    segments_[0] = below;
    double area = 0.0;
    double integral = 0.0;
    for (int32_t k = 0; k <= kLastEntry; ++k) {
        const double value = table[k];
        const double slope = k < kLastEntry ? static_cast<double>(table[k + 1]) - value : 0.0;
        segments_[static_cast<size_t>(k) + 1] = {static_cast<double>(k), value, slope, area,
                                                 integral};
        integral += area + value / 2.0 + slope / 6.0;
        area += value + slope / 2.0;
    }
    const Segment middle = segments_[257];
    for (Segment& g : segments_) {
        g.integral -= middle.integral + middle.area * (g.origin - middle.origin);
        g.area -= middle.area;
    }
    // Below the table the segment reaches up to position 0, where the first one begins.
    segments_[0].area = segments_[1].area;
    segments_[0].integral = segments_[1].integral;
    if (primed_) {
        // What is kept of the last two samples was the old curve's.
        g1_ = &segmentAt(p1_);
        f1_ = secondAntiderivative(*g1_, p1_);
        slope1_ = meanSlope(p1_, p2_);
    }
}

[[gnu::always_inline]] inline const AntiderivativeCurve::Segment&
AntiderivativeCurve::segmentAt(double p) const {
    // p + kFar is not negative, so truncation is the floor.
    const auto k = static_cast<int32_t>(p + kFar) - static_cast<int32_t>(kFar);
    return segments_[static_cast<size_t>(std::clamp(k, -1, static_cast<int32_t>(kLastEntry)) + 1)];
}

double AntiderivativeCurve::curve(double p) const {
    const Segment& g = segmentAt(p);
    return g.value + g.slope * (p - g.origin);
}

double AntiderivativeCurve::firstAntiderivative(double p) const {
    const Segment& g = segmentAt(p);
    const double u = p - g.origin;
    return g.area + u * (g.value + g.slope * u / 2.0);
}

double AntiderivativeCurve::secondAntiderivative(const Segment& g, double p) {
    const double u = p - g.origin;
    return g.integral + u * (g.area + u * (g.value / 2.0 + g.slope * u / 6.0));
}

inline double AntiderivativeCurve::meanSlope(double a, const Segment& low, double fa, double b,
                                             const Segment& high, double fb) const {
    // Apart by a position or more, the difference of the sums loses nothing that matters;
    // nearer, each side's own piece.
    const double d = b - a;
    if (&low == &high) {
        return localMeanSlope(low, a - low.origin, b - low.origin);
    }
    if (std::fabs(d) >= 1.0) {
        return (fb - fa) / d;
    }
    if (&high == &low - 1) {
        return meanSlope(b, high, fb, a, low, fa);
    }
    const double edge = &low == &segments_[0] ? 0.0 : low.origin + 1.0;
    const double lowPart = (edge - a) * localMeanSlope(low, a - low.origin, edge - low.origin);
    const double highPart = (b - edge) * localMeanSlope(high, 0.0, b - high.origin);
    return (lowPart + highPart) / d;
}

double AntiderivativeCurve::meanSlope(double a, double b) const {
    const Segment& low = segmentAt(a);
    const Segment& high = segmentAt(b);
    return meanSlope(a, low, secondAntiderivative(low, a), b, high, secondAntiderivative(high, b));
}

[[gnu::always_inline]] inline double AntiderivativeCurve::step(float s) {
    const double p = positionOf(s);
    const Segment& g = segmentAt(p);
    const double f2 = secondAntiderivative(g, p);
    if (!primed_) {
        primed_ = true;
        p1_ = p;
        p2_ = p;
        f1_ = f2;
        g1_ = &g;
        slope1_ = firstAntiderivative(p);
        y1_ = curve(p);
        y2_ = y1_;
    }
    const double p0 = p2_;
    const double p1 = p1_;
    const double d = p - p1;
    const double span = p - p0;
    const double before = slope1_;
    const double f1 = f1_;
    const Segment* g1 = g1_;
    p2_ = p1;
    p1_ = p;
    f1_ = f2;
    g1_ = &g;
    if (&g != g1 && std::fabs(d) >= 1.0 && std::fabs(span) >= kNear) {
        // Both divisions from one.
        const double r = 1.0 / (d * span);
        const double slope = (f2 - f1) * span * r;
        slope1_ = slope;
        return 2.0 * (slope - before) * d * r;
    }
    const double slope = meanSlope(p1, *g1, f1, p, g, f2);
    slope1_ = slope;
    if (std::fabs(span) >= kNear) {
        return 2.0 * (slope - before) / span;
    }
    // The input turned back to where it was: the triangle folds onto one side of p1.
    const double middle = (p + p0) / 2.0;
    const double half = middle - p1;
    if (std::fabs(half) < kNear) {
        return curve((middle + p1) / 2.0);
    }
    return 2.0 * (firstAntiderivative(middle) - meanSlope(middle, p1)) / half;
}

double AntiderivativeCurve::next(float s) {
    return step(s);
}

void AntiderivativeCurve::process(std::span<const float> in, std::span<float> out) {
    const size_t count = std::min(in.size(), out.size());
    if (!evenOut_) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(step(in[i]));
        }
        return;
    }
    // 1 + (1 - cos w) / 6 against the triangle's sinc^2: equal to second order in w.
    constexpr double kSide = -1.0 / 12.0;
    constexpr double kMiddle = 7.0 / 6.0;
    for (size_t i = 0; i < count; ++i) {
        const double y = step(in[i]);
        out[i] = static_cast<float>(kSide * (y + y2_) + kMiddle * y1_);
        y2_ = y1_;
        y1_ = y;
    }
}

} // namespace kerrow::chain
