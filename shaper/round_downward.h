#pragma once
// Rounds toward minus infinity for one scope and puts back exactly the mode it found.
// Switches the SSE control register directly: the C runtime's fesetround costs
// microseconds in some runtimes, more than a whole short block of audio.

#include <xmmintrin.h>

namespace kerrow {

class RoundDownward {
public:
    RoundDownward() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~kRoundingBits) | kDownward); }
    ~RoundDownward() { _mm_setcsr(saved_); }
    RoundDownward(const RoundDownward&) = delete;
    RoundDownward& operator=(const RoundDownward&) = delete;

private:
    static constexpr unsigned kRoundingBits = 0x6000;
    static constexpr unsigned kDownward = 0x2000;
    unsigned saved_;
};

} // namespace kerrow
