#pragma once
// Where the interface puts the curve and its handles in a view, and which handle a press
// hits, worked out by the validator itself (its own copy of the arithmetic, on purpose: a
// library is held to the interface, never to our implementation of it).

#include "frame/editor_interface.h"
#include "host/validator/probes/prescribed_curve.h"

#include <cstdint>

namespace kerrow::validator {

inline constexpr int32_t kHandleSide = 6;

struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0; // the right and bottom edges lie outside
    int32_t bottom = 0;
};

struct PrescribedView {
    explicit PrescribedView(ViewSize view);

    float sx; // pixels per editor unit, in single precision
    float sy;

    // The pixel a point is drawn at: product in double, + 0.5, truncated toward zero.
    int32_t pixelX(float x) const;
    int32_t pixelY(float y) const;
    // The top-left corner of its drawn handle; the square spans kHandleSide pixels on.
    int32_t handleLeft(float x) const;
    int32_t handleTop(float y) const;
    // The rectangle a press must fall in: product rounded to single, -3 and +3 in double,
    // truncated toward zero.
    PixelRect hitRect(const UnitPoint& point) const;
    // The point a press at (x, y) takes, the highest index first; -1 for none.
    int hit(const UnitCurve& curve, int32_t x, int32_t y) const;
};

} // namespace kerrow::validator
