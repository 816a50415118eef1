// A few samples a call, as from a host that calls sample by sample: lookupTable's arithmetic
// step for step, each step rounding downward by AVX-512's rounding carried in the instruction,
// so that the call needs no switch of the control register, which costs more than a few
// samples. The rest of the control register (flush to zero, denormals as zero) applies as it
// does to lookupTable; every step suppresses its exceptions, so no flag is raised, as none
// survives the switch either. Only this file is compiled for AVX-512F, and it defines nothing
// of external linkage but shapeShortAvx512.

#include "shaper/shape_block_avx512.h"
#include "shaper/transfer_table.h"

#include <immintrin.h>

namespace kerrow {
namespace {

constexpr int kDownward = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int kQuiet = _MM_FROUND_NO_EXC;

inline __m128d widened(float value) {
    return _mm_cvt_roundss_sd(_mm_setzero_pd(), _mm_set_ss(value), kQuiet);
}

inline float lookupDownward(const float* table, float s) {
    const __m128d p = _mm_mul_round_sd(_mm_add_round_sd(widened(s), _mm_set_sd(0.5), kDownward),
                                       _mm_set_sd(512.0), kDownward);
    if (_mm_comi_round_sd(p, _mm_setzero_pd(), _CMP_GE_OQ, kQuiet) == 0) {
        return table[0]; // below the table, or NaN
    }
    if (_mm_comi_round_sd(p, _mm_set_sd(static_cast<double>(kTableLastEntry)), _CMP_GE_OQ,
                          kQuiet) != 0) {
        return table[kTableLastEntry];
    }
    const int32_t i = _mm_cvt_roundsd_i32(p, kDownward);
    const __m128d f = _mm_sub_round_sd(p, _mm_cvtsi32_sd(_mm_setzero_pd(), i), kDownward);
    const __m128d low = widened(table[i]);
    const __m128d high = widened(table[i + 1]);
    // The product first: of two NaNs a sum keeps its first operand's, as lookupTable's sum
    // does as compiled, and the other routines with it.
    const __m128d sum = _mm_add_round_sd(
        _mm_mul_round_sd(f, _mm_sub_round_sd(high, low, kDownward), kDownward), low, kDownward);
    return _mm_cvtss_f32(_mm_cvt_roundsd_ss(_mm_setzero_ps(), sum, kDownward));
}

} // namespace

void shapeShortAvx512(const float* table, const float* in, float* out, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        out[k] = lookupDownward(table, in[k]);
    }
}

} // namespace kerrow
