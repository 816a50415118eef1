// Eight samples at a time in AVX2. Only this file is compiled for AVX2, and it runs only where
// the processor has it. It defines nothing of external linkage but shapeBlockAvx2, so that no
// inline function compiled here for AVX2 can stand in for the same function used elsewhere.
// The arithmetic is lookupTable's step for step, as in the SSE2 routine.

#include "shaper/shape_block_avx2.h"
#include "shaper/shape_block_steps.h"
#include "shaper/transfer_table.h"

#include <immintrin.h>

namespace kerrow {
namespace {

inline __m256d positions(__m128 s) {
    return _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(s), _mm256_set1_pd(0.5)),
                         _mm256_set1_pd(512.0));
}

// Four samples' positions in, their interpolated results out.
inline __m128 interpolateFour(const float* table, __m256d p) {
    // Converted in the current rounding mode, that is downward: the floor.
    const __m128i i = _mm256_cvtpd_epi32(p);
    const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(i));
    // Each gathered 8 bytes are an entry and its upper neighbour. Gathering in the order
    // 0, 2, 1, 3 lets one unpack sort them into entries and neighbours in sample order.
    const __m256i pairs = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(table),
                                                 _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 1, 2, 0)), 4);
    const __m256d pairs02 = _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_castsi256_ps(pairs)));
    const __m256d pairs13 = _mm256_cvtps_pd(_mm256_extractf128_ps(_mm256_castsi256_ps(pairs), 1));
    const __m256d low = _mm256_unpacklo_pd(pairs02, pairs13);
    const __m256d high = _mm256_unpackhi_pd(pairs02, pairs13);
    // t + low rather than low + t: where both are NaN the first operand's NaN is kept.
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(f, _mm256_sub_pd(high, low)), low);
    return _mm256_cvtpd_ps(r);
}

inline __m256 shapeEight(const float* table, __m256 s) {
    // s >= -0.5 and s >= 0.5 say exactly whether the rounded position is >= 0 and >= 512.
    const __m256 fromFirst = _mm256_cmp_ps(s, _mm256_set1_ps(-0.5f), _CMP_GE_OQ); // not NaN
    const __m256 atLast = _mm256_cmp_ps(s, _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    const __m256 inside = _mm256_andnot_ps(atLast, fromFirst);
    // Clamped lanes compute on 0, so that no index leaves the table.
    const __m256 safe = _mm256_and_ps(s, inside);

    const __m128 low4 = interpolateFour(table, positions(_mm256_castps256_ps128(safe)));
    const __m128 high4 = interpolateFour(table, positions(_mm256_extractf128_ps(safe, 1)));
    const __m256 interpolated = _mm256_set_m128(high4, low4);

    // The clamped ends give the entry as it stands, NaN payload and all.
    const __m256 clamped = _mm256_blendv_ps(_mm256_broadcast_ss(table),
                                            _mm256_broadcast_ss(table + kTableLastEntry), atLast);
    return _mm256_blendv_ps(clamped, interpolated, inside);
}

struct Avx2Kernel {
    static constexpr int32_t width = 8;
    static void shape(const float* table, const float* in, float* out) {
        _mm256_storeu_ps(out, shapeEight(table, _mm256_loadu_ps(in)));
    }
};

} // namespace

void shapeBlockAvx2(const float* table, const float* in, float* out, int32_t count) {
    shapeInSteps<Avx2Kernel>(table, in, out, count);
    _mm256_zeroupper();
}

} // namespace kerrow
