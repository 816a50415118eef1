// The rounding switch with a guessed word: whatever the guess, the scope runs in the caller's
// word rounding downward, the caller gets its word back bit for bit, and the guess learns.
#include "shaper/round_downward.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace kerrow::testing {
namespace {

constexpr unsigned kFlags = 0x003F;
constexpr unsigned kRounding = 0x6000;

TEST(RoundDownward, AnyGuessRunsInTheCallersWordAndPutsItBack) {
    constexpr unsigned kFlushAndDenormalsZero = 0x8040;
    const unsigned callers[] = {0x1F80,          0x1F80 | 0x21, 0x1F80 | kFlushAndDenormalsZero,
                                0x5F80 | kFlags, 0x7F80 | 0x10, 0x3F80 | kFlushAndDenormalsZero};
    const unsigned guesses[] = {RoundDownward::kUsualGuess, 0xBFC0, 0x3F80 | 0x8000};
    const unsigned original = _mm_getcsr();
    for (unsigned caller : callers) {
        for (unsigned first : guesses) {
            const unsigned wanted = (caller & ~(kFlags | kRounding)) | 0x2000;
            unsigned guess = first;
            // Twice: with the guess as given, then with what the first switch learnt.
            for (int pass = 0; pass < 2; ++pass) {
                _mm_setcsr(caller);
                unsigned inside = 0;
                {
                    const RoundDownward downward(guess);
                    inside = _mm_getcsr();
                }
                const unsigned after = _mm_getcsr();
                _mm_setcsr(original);
                EXPECT_EQ(inside & ~kFlags, wanted) << std::hex << caller << " " << first;
                EXPECT_EQ(after, caller) << std::hex << caller << " " << first;
                EXPECT_EQ(guess, wanted) << std::hex << caller << " " << first;
            }
        }
    }
}

} // namespace
} // namespace kerrow::testing
