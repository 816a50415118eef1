/*
 * Relies on the drawing library's own count of live pens, so starting a watch needs no hook and
 * succeeds for whatever address is given.
 */
#include "host/validator/watches/drawing_probe.h"

#include "platform/canvas.h"

namespace kerrow::validator {

bool watchPensOf(const void*, const char** why) {
    *why = nullptr;
    return true;
}

std::size_t livePens() {
    return kerrowLivePenCount();
}

} // namespace kerrow::validator
