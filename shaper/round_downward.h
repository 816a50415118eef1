#pragma once
// Rounds toward minus infinity for one scope and puts back exactly the mode it found.
// Switches the SSE control register directly: the C runtime's fesetround costs
// microseconds in some runtimes, more than a whole short block of audio.

#include <xmmintrin.h>

namespace kerrow {

class RoundDownward {
public:
    // What a caller that switches often keeps between its switches: the word its last switch
    // wrote. This one is the usual host's (every exception masked) rounding downward.
    static constexpr unsigned kUsualGuess = 0x3F80;

    RoundDownward() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~kRoundingBits) | kDownward); }

    // Writes the guessed word without waiting for the old one to be read back, which saves
    // much of a switch on a short block; a wrong guess is rewritten, and remembered, before
    // anything is computed. The guessed word holds no exception flags: the caller's come
    // back on leaving.
    explicit RoundDownward(unsigned& guess) : saved_(_mm_getcsr()) {
        _mm_setcsr(guess);
        const unsigned wanted = (saved_ & ~(kRoundingBits | kFlagBits)) | kDownward;
        if (wanted != guess) [[unlikely]] {
            guess = wanted;
            _mm_setcsr(wanted);
        }
    }

    ~RoundDownward() { _mm_setcsr(saved_); }
    RoundDownward(const RoundDownward&) = delete;
    RoundDownward& operator=(const RoundDownward&) = delete;

private:
    static constexpr unsigned kRoundingBits = 0x6000;
    static constexpr unsigned kDownward = 0x2000;
    static constexpr unsigned kFlagBits = 0x003F;
    unsigned saved_;
};

} // namespace kerrow
