// Four samples at a time in SSE2, the baseline of every processor the product runs on.
// The arithmetic is lookupTable's step for step, in double precision and in the same order,
// so that every rounding, every signed zero and every NaN comes out the same.

#include "shaper/shape_block.h"
#include "shaper/shape_block_chunks.h"
#include "shaper/transfer_table.h"

#include <emmintrin.h>

namespace kerrow {
namespace {

// 2^52: adding it in downward rounding leaves floor(p) in the low mantissa bits.
constexpr double kFloorShift = 4503599627370496.0;

inline __m128d twoAsDouble(const float* samples) {
    return _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
}

// Whether the position is at least 0 and at least 512: exactly s >= -0.5 and s >= 0.5.
struct Range {
    explicit Range(__m128 s)
        : atLast(_mm_cmpge_ps(s, _mm_set1_ps(0.5f))),
          inside(_mm_andnot_ps(atLast, _mm_cmpge_ps(s, _mm_set1_ps(-0.5f)))) {} // NaN: neither
    __m128 atLast;
    __m128 inside;
};

class Sse2Kernel {
public:
    static constexpr int32_t width = 4;
    static constexpr int32_t chunkSamples = kChunkSamples;

    explicit Sse2Kernel(const float* table)
        : table_(table), first_(_mm_set1_ps(table[0])),
          firstXorLast_(_mm_xor_ps(first_, _mm_set1_ps(table[kTableLastEntry]))) {}

    void shape(const float* in, float* out, int32_t count) const {
        alignas(16) double fraction[kChunkSamples];
        alignas(16) uint32_t index[kChunkSamples];
        for (int32_t k = 0; k < count; k += width) {
            locate(in + k, fraction + k, index + k);
        }
        for (int32_t k = 0; k < count; k += width) {
            _mm_storeu_ps(out + k, interpolate(in + k, fraction + k, index + k));
        }
    }

private:
    // p = (s + 0.5) * 512, i = floor(p), f = p - i, as lookupTable computes them. A sample
    // inside the table has i in 0..511, which the mask leaves alone; any other gets some index
    // in range, so that its loads stay inside the table, and its result is discarded.
    static void locate(const float* in, double* fraction, uint32_t* index) {
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d scale = _mm_set1_pd(512.0);
        const __m128d shift = _mm_set1_pd(kFloorShift);
        const __m128d p01 = _mm_mul_pd(_mm_add_pd(twoAsDouble(in), half), scale);
        const __m128d p23 = _mm_mul_pd(_mm_add_pd(twoAsDouble(in + 2), half), scale);
        const __m128d shifted01 = _mm_add_pd(p01, shift);
        const __m128d shifted23 = _mm_add_pd(p23, shift);
        _mm_store_pd(fraction, _mm_sub_pd(p01, _mm_sub_pd(shifted01, shift)));
        _mm_store_pd(fraction + 2, _mm_sub_pd(p23, _mm_sub_pd(shifted23, shift)));
        const __m128 floors = _mm_shuffle_ps(_mm_castpd_ps(shifted01), _mm_castpd_ps(shifted23),
                                             _MM_SHUFFLE(2, 0, 2, 0));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(index),
            _mm_and_si128(_mm_castps_si128(floors), _mm_set1_epi32(kTableLastEntry - 1)));
    }

    __m128 interpolate(const float* in, const double* fraction, const uint32_t* index) const {
        const __m128 r = _mm_movelh_ps(
            _mm_cvtpd_ps(interpolateTwo(_mm_load_pd(fraction), index[0], index[1])),
            _mm_cvtpd_ps(interpolateTwo(_mm_load_pd(fraction + 2), index[2], index[3])));
        // The clamped ends give the entry as it stands, NaN payload and all.
        const Range range(_mm_loadu_ps(in));
        const __m128 clamped = _mm_xor_ps(first_, _mm_and_ps(range.atLast, firstXorLast_));
        return _mm_xor_ps(clamped, _mm_and_ps(range.inside, _mm_xor_ps(r, clamped)));
    }

    // Entry i + f * (entry i + 1 - entry i) for two samples. Of two NaNs a sum keeps the
    // first operand's: the order is lookupTable's, and the tests hold it to that.
    __m128d interpolateTwo(__m128d f, uint32_t i0, uint32_t i1) const {
        const __m128d pair0 = entryPair(i0);
        const __m128d pair1 = entryPair(i1);
        const __m128d low = _mm_unpacklo_pd(pair0, pair1);
        const __m128d high = _mm_unpackhi_pd(pair0, pair1);
        return _mm_add_pd(_mm_mul_pd(f, _mm_sub_pd(high, low)), low);
    }

    // One 8-byte load fetches an entry and its upper neighbour.
    __m128d entryPair(uint32_t i) const { return twoAsDouble(table_ + i); }

    const float* table_;
    __m128 first_;
    __m128 firstXorLast_;
};

} // namespace

void shapeBlockSse2(const float* table, const float* in, float* out, int32_t count) {
    shapeInChunks(Sse2Kernel(table), in, out, count);
}

} // namespace kerrow
