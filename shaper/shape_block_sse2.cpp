// Four samples at a time in SSE2, the baseline of every processor the product runs on.
// The arithmetic is lookupTable's step for step, in double precision and with the same
// operands first, so that every rounding, every signed zero and every NaN comes out the same.

#include "shaper/shape_block.h"
#include "shaper/shape_block_steps.h"
#include "shaper/transfer_table.h"

#include <emmintrin.h>

namespace kerrow {
namespace {

// Two samples' entries and upper neighbours as doubles.
struct EntryPairs {
    __m128d low;
    __m128d high;
};

inline __m128d loadEntryPair(const float* table, int32_t i) {
    // One 8-byte load fetches an entry and its upper neighbour.
    return _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i))));
}

inline EntryPairs loadEntries(const float* table, int32_t i0, int32_t i1) {
    const __m128d pair0 = loadEntryPair(table, i0);
    const __m128d pair1 = loadEntryPair(table, i1);
    return {_mm_unpacklo_pd(pair0, pair1), _mm_unpackhi_pd(pair0, pair1)};
}

inline __m128d positions(__m128 s) {
    return _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(s), _mm_set1_pd(0.5)), _mm_set1_pd(512.0));
}

// Entry i + f * (entry i + 1 - entry i), with t + low rather than low + t: where both are
// NaN the first operand's NaN is the one kept, as in the one-sample routine.
inline __m128d interpolate(__m128d f, EntryPairs e) {
    return _mm_add_pd(_mm_mul_pd(f, _mm_sub_pd(e.high, e.low)), e.low);
}

inline __m128 shapeFour(const float* table, __m128 s) {
    // s >= -0.5 and s >= 0.5 say exactly whether the rounded position is >= 0 and >= 512.
    const __m128 fromFirst = _mm_cmpge_ps(s, _mm_set1_ps(-0.5f)); // false for NaN
    const __m128 atLast = _mm_cmpge_ps(s, _mm_set1_ps(0.5f));
    const __m128 inside = _mm_andnot_ps(atLast, fromFirst);
    // Clamped lanes compute on 0, so that no index leaves the table.
    const __m128 safe = _mm_and_ps(s, inside);

    const __m128d pLow = positions(safe);
    const __m128d pHigh = positions(_mm_movehl_ps(safe, safe));
    // Converted in the current rounding mode, that is downward: the floor.
    const __m128i iLow = _mm_cvtpd_epi32(pLow);
    const __m128i iHigh = _mm_cvtpd_epi32(pHigh);
    const __m128d fLow = _mm_sub_pd(pLow, _mm_cvtepi32_pd(iLow));
    const __m128d fHigh = _mm_sub_pd(pHigh, _mm_cvtepi32_pd(iHigh));

    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi64(iLow, iHigh));
    const __m128d rLow = interpolate(fLow, loadEntries(table, index[0], index[1]));
    const __m128d rHigh = interpolate(fHigh, loadEntries(table, index[2], index[3]));
    const __m128 interpolated = _mm_movelh_ps(_mm_cvtpd_ps(rLow), _mm_cvtpd_ps(rHigh));

    // The clamped ends give the entry as it stands, NaN payload and all.
    const __m128 first = _mm_set1_ps(table[0]);
    const __m128 last = _mm_set1_ps(table[kTableLastEntry]);
    const __m128 clamped = _mm_or_ps(_mm_and_ps(atLast, last), _mm_andnot_ps(atLast, first));
    return _mm_or_ps(_mm_and_ps(inside, interpolated), _mm_andnot_ps(inside, clamped));
}

struct Sse2Kernel {
    static constexpr int32_t width = 8;
    static void shape(const float* table, const float* in, float* out) {
        const __m128 s0 = _mm_loadu_ps(in);
        const __m128 s1 = _mm_loadu_ps(in + 4);
        _mm_storeu_ps(out, shapeFour(table, s0));
        _mm_storeu_ps(out + 4, shapeFour(table, s1));
    }
};

} // namespace

void shapeBlockSse2(const float* table, const float* in, float* out, int32_t count) {
    shapeInSteps<Sse2Kernel>(table, in, out, count);
}

} // namespace kerrow
