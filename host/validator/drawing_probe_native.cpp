/*
 * Fills in only the process-wide pen count; the selected pen stays empty.
 */
#include "host/validator/drawing_probe.h"

#include "platform/canvas.h"

namespace kerrow::validator {

DrawingState drawingState(const host::Canvas&) {
    return DrawingState{kerrowLivePenCount(), std::nullopt};
}

} // namespace kerrow::validator
