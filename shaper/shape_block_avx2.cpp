// Eight samples at a time in AVX2. Only this file is compiled for AVX2, and it runs only where
// the processor has it. It defines nothing of external linkage but shapeBlockAvx2, so that no
// inline function compiled here for AVX2 can stand in for the same function used elsewhere.
// The arithmetic is lookupTable's step for step, as in the SSE2 routine.

#include "shaper/shape_block_avx2.h"
#include "shaper/shape_block_chunks.h"
#include "shaper/transfer_table.h"

#include <immintrin.h>

namespace kerrow {
namespace {

// 2^52: adding it in downward rounding leaves floor(p) in the low mantissa bits.
constexpr double kFloorShift = 4503599627370496.0;

inline __m256d fourPositions(const float* in) {
    return _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(in)), _mm256_set1_pd(0.5)),
                         _mm256_set1_pd(512.0));
}

// Whether the position is at least 0 and at least 512: exactly s >= -0.5 and s >= 0.5.
struct Range {
    explicit Range(__m256 s)
        : atLast(_mm256_cmp_ps(s, _mm256_set1_ps(0.5f), _CMP_GE_OQ)),
          inside(_mm256_andnot_ps(atLast, _mm256_cmp_ps(s, _mm256_set1_ps(-0.5f), _CMP_GE_OQ))) {}
    __m256 atLast;
    __m256 inside; // false for NaN
};

class Avx2Kernel {
public:
    static constexpr int32_t width = 8;

    explicit Avx2Kernel(const float* table)
        : table_(table), first_(_mm256_broadcast_ss(table)),
          last_(_mm256_broadcast_ss(table + kTableLastEntry)) {}

    void shape(const float* in, float* out, int32_t count) const {
        alignas(32) double fraction[kChunkSamples];
        alignas(32) uint32_t index[kChunkSamples];
        for (int32_t k = 0; k < count; k += width) {
            locate(in + k, fraction + k, index + k);
        }
        for (int32_t k = 0; k < count; k += width) {
            _mm256_storeu_ps(out + k, interpolate(in + k, fraction + k, index + k));
        }
    }

private:
    // p = (s + 0.5) * 512, i = floor(p), f = p - i, as lookupTable computes them. Clamped
    // samples get index 0 so that their loads stay inside the table. Each four indices are
    // stored in the order 0, 2, 1, 3 that interpolateFour wants.
    static void locate(const float* in, double* fraction, uint32_t* index) {
        const __m256d shift = _mm256_set1_pd(kFloorShift);
        const __m256d p0 = fourPositions(in);
        const __m256d p1 = fourPositions(in + 4);
        const __m256d shifted0 = _mm256_add_pd(p0, shift);
        const __m256d shifted1 = _mm256_add_pd(p1, shift);
        _mm256_store_pd(fraction, _mm256_sub_pd(p0, _mm256_sub_pd(shifted0, shift)));
        _mm256_store_pd(fraction + 4, _mm256_sub_pd(p1, _mm256_sub_pd(shifted1, shift)));
        // Low halves of the shifted positions: samples 0 1 4 5 | 2 3 6 7.
        const __m256 floors = _mm256_shuffle_ps(
            _mm256_castpd_ps(shifted0), _mm256_castpd_ps(shifted1), _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 inside = Range(_mm256_loadu_ps(in)).inside;
        // The same order for the mask: 0 1 4 5 | 2 3 6 7.
        const __m256 insideInFloorOrder = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(inside), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 masked = _mm256_and_ps(floors, insideInFloorOrder);
        const __m128 low = _mm256_castps256_ps128(masked);
        const __m128 high = _mm256_extractf128_ps(masked, 1);
        // Interleaving the halves gives 0 2 1 3 and 4 6 5 7.
        _mm_store_ps(reinterpret_cast<float*>(index), _mm_unpacklo_ps(low, high));
        _mm_store_ps(reinterpret_cast<float*>(index + 4), _mm_unpackhi_ps(low, high));
    }

    __m256 interpolate(const float* in, const double* fraction, const uint32_t* index) const {
        const __m128 r0 = interpolateFour(_mm256_load_pd(fraction), index);
        const __m128 r1 = interpolateFour(_mm256_load_pd(fraction + 4), index + 4);
        const Range range(_mm256_loadu_ps(in));
        // The clamped ends give the entry as it stands, NaN payload and all.
        const __m256 clamped = _mm256_blendv_ps(first_, last_, range.atLast);
        return _mm256_blendv_ps(clamped, _mm256_set_m128(r1, r0), range.inside);
    }

    // Entry i + f * (entry i + 1 - entry i) for four samples. Of two NaNs a sum keeps the
    // first operand's: the order is the reference's, and the tests hold it to that.
    __m128 interpolateFour(__m256d f, const uint32_t* index) const {
        // Entries and upper neighbours of samples 0 and 2, then of 1 and 3 (the order the
        // indices are stored in), so that one unpack sorts them into sample order. On the
        // processors at hand, four loads beat a gather.
        const __m256d pairs02 = _mm256_cvtps_pd(twoEntryPairs(index[0], index[1]));
        const __m256d pairs13 = _mm256_cvtps_pd(twoEntryPairs(index[2], index[3]));
        const __m256d low = _mm256_unpacklo_pd(pairs02, pairs13);
        const __m256d high = _mm256_unpackhi_pd(pairs02, pairs13);
        return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(f, _mm256_sub_pd(high, low)), low));
    }

    // An entry and its upper neighbour at i, then at j: two 8-byte loads.
    __m128 twoEntryPairs(uint32_t i, uint32_t j) const {
        const __m128 first =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table_ + i)));
        return _mm_loadh_pi(first, reinterpret_cast<const __m64*>(table_ + j));
    }

    const float* table_;
    __m256 first_;
    __m256 last_;
};

} // namespace

void shapeBlockAvx2(const float* table, const float* in, float* out, int32_t count) {
    shapeInChunks<Avx2Kernel>(table, in, out, count);
    _mm256_zeroupper();
}

} // namespace kerrow
