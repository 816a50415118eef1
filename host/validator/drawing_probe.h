#pragma once
// What a paint call may leave behind in the platform's drawing state: pens never deleted
// (counted where the drawing library can count them), and a device context left with
// another pen selected (seen where the platform can tell).

#include "host/core/editor_canvas.h"

#include <cstdint>
#include <optional>

namespace kerrow::validator {

struct DrawingState {
    std::optional<std::size_t> livePens; // pens in the whole process
    std::optional<intptr_t> selectedPen; // the pen the canvas's context holds

    bool operator==(const DrawingState&) const = default;
};

DrawingState drawingState(const host::Canvas& canvas);

} // namespace kerrow::validator
