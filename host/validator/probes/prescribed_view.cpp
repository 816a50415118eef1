/*
 * Maps curve points from editor units to pixels of one view and finds the handle under a press.
 * The constructor fixes one single-precision scale per axis, and the other methods only read it.
 * Drawing keeps the product in double and adds 0.5, while hit testing rounds the product to single
 * and adds nothing, so the two can differ by a pixel and must not be merged.
 */
#include "host/validator/probes/prescribed_view.h"

#include <cmath>
#include <limits>

namespace kerrow::validator {

namespace {

// Truncation toward zero, saturated to the int range, a value that is not a number to 0.
int32_t truncated(double value) {
    // Comes first: NaN fails both range tests below and would reach a cast whose result is
    // undefined.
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

float scaleOf(int32_t extent) {
    return static_cast<float>(extent) * 0.01f;
}

} // namespace

PrescribedView::PrescribedView(ViewSize view) : sx(scaleOf(view.width)), sy(scaleOf(view.height)) {}

int32_t PrescribedView::pixelX(float x) const {
    return truncated(static_cast<double>(x) * static_cast<double>(sx) + 0.5);
}

int32_t PrescribedView::pixelY(float y) const {
    return truncated(static_cast<double>(y) * static_cast<double>(sy) + 0.5);
}

int32_t PrescribedView::handleLeft(float x) const {
    return truncated(static_cast<double>(x) * static_cast<double>(sx) - 3.0 + 0.5);
}

int32_t PrescribedView::handleTop(float y) const {
    return truncated(static_cast<double>(y) * static_cast<double>(sy) - 3.0 + 0.5);
}

PixelRect PrescribedView::hitRect(const UnitPoint& point) const {
    // In a view 250 wide sx is 2.5, so x = 50.3 gives about 125.75: columns 122 to 127 are hit,
    // while handleLeft puts the drawn square at 123.
    const auto px = static_cast<double>(point.x * sx);
    const auto py = static_cast<double>(point.y * sy);
    return {truncated(px - 3.0), truncated(py - 3.0), truncated(px + 3.0), truncated(py + 3.0)};
}

int PrescribedView::hit(const UnitCurve& curve, int32_t x, int32_t y) const {
    for (int i = kCurvePoints - 1; i >= 0; --i) {
        const PixelRect r = hitRect(curve[static_cast<size_t>(i)]);
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) {
            return i;
        }
    }
    return -1;
}

} // namespace kerrow::validator
