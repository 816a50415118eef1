#pragma once
// Rounds to nearest for one scope, in both floating-point units, and puts back exactly the
// control state it found. Reading a curve text must give the same points whatever mode the
// caller is in; the C runtime's own conversions run partly on the x87 unit in 32-bit builds.

#include <cstdint>
#include <xmmintrin.h>

namespace kerrow {

class RoundToNearest {
public:
    RoundToNearest() : sse_(_mm_getcsr()), x87_(x87Control()) {
        _mm_setcsr(sse_ & ~kSseRounding);
        setX87Control(static_cast<uint16_t>(x87_ & ~kX87Rounding));
    }
    ~RoundToNearest() {
        _mm_setcsr(sse_);
        setX87Control(x87_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    static constexpr unsigned kSseRounding = 0x6000;
    static constexpr uint16_t kX87Rounding = 0x0C00;

    static uint16_t x87Control() {
        uint16_t word = 0;
        __asm__ volatile("fnstcw %0" : "=m"(word));
        return word;
    }
    static void setX87Control(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

    unsigned sse_;
    uint16_t x87_;
};

} // namespace kerrow
