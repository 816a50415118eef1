/*
 * Reads the pen selected into the canvas's device context and leaves the live-pen count empty.
 */
#include "host/validator/drawing_probe.h"

#include <windows.h>

namespace kerrow::validator {

DrawingState drawingState(const host::Canvas& canvas) {
    HDC dc = reinterpret_cast<HDC>(canvas.drawingContext());
    return DrawingState{std::nullopt, reinterpret_cast<intptr_t>(GetCurrentObject(dc, OBJ_PEN))};
}

} // namespace kerrow::validator
