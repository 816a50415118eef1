/*
 * Reads, describes, sets and restores the floating-point control state of the calling thread, held
 * in the SSE unit's MXCSR and the x87 control word. A FpStateRestorer takes a snapshot through
 * currentFpState when built and loads it back when destroyed, so setRounding or a library call can
 * change the state within its scope.
 */
#include "host/validator/watches/fp_state.h"

#include <cfenv>
#include <cstdio>
#include <xmmintrin.h>

namespace kerrow::validator {

namespace {

constexpr uint32_t kSseStickyFlags = 0x3F;

// The rounding mode is bits 13 and 14: 0x5F80 shifted right by 13 gives 2, "upward".
const char* sseRounding(uint32_t control) {
    static const char* const names[] = {"to nearest", "downward", "upward", "toward zero"};
    return names[(control >> 13) & 3];
}

} // namespace

FpState currentFpState() {
    FpState state;
    // The sticky flags record exceptions raised by ordinary arithmetic; kept, they would make two
    // equal control states compare as different.
    state.sseControl = _mm_getcsr() & ~kSseStickyFlags;
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    state.x87Control = word;
    return state;
}

std::string FpState::describe() const {
    std::string text = std::string("SSE rounding ") + sseRounding(sseControl);
    if ((sseControl & 0x8040) != 0) {
        text += (sseControl & 0x8000) != 0 ? ", flush to zero" : "";
        text += (sseControl & 0x0040) != 0 ? ", denormals as zero" : "";
    }
    // These six bits mask the six SSE exceptions, so one cleared bit is enough for the remark.
    if ((sseControl & 0x1F80) != 0x1F80) {
        text += ", SSE exceptions unmasked";
    }
    char hex[64];
    std::snprintf(hex, sizeof hex, " (MXCSR %04X, x87 control %04X)",
                  static_cast<unsigned>(sseControl), static_cast<unsigned>(x87Control));
    return text + hex;
}

void setRounding(Rounding mode) {
    // Indexed by the enumerator's value, as are sseBits and the names in nameOf: the order must
    // follow Rounding.
    static const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    std::fesetround(modes[static_cast<int>(mode)]);
    // Some C runtimes leave one of the two units alone: set the SSE unit directly as well.
    static const uint32_t sseBits[] = {0x0000, 0x2000, 0x4000, 0x6000};
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | sseBits[static_cast<int>(mode)]);
}

const char* nameOf(Rounding mode) {
    static const char* const names[] = {"to nearest", "downward", "upward", "toward zero"};
    return names[static_cast<int>(mode)];
}

FpStateRestorer::FpStateRestorer() : saved_(currentFpState()) {}

// The saved value has no sticky flags, so restoring it also clears those raised in the meantime.
FpStateRestorer::~FpStateRestorer() {
    _mm_setcsr(saved_.sseControl);
    uint16_t word = saved_.x87Control;
    asm volatile("fldcw %0" : : "m"(word));
}

} // namespace kerrow::validator
