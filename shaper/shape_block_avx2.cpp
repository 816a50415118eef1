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

// The clamped ends, chosen by the sample itself: at or above 0.5 the last entry, below -0.5
// (or NaN) the first, as lookupTable's two tests on the position decide.
inline __m256 atLast(__m256 s) {
    return _mm256_cmp_ps(s, _mm256_set1_ps(0.5f), _CMP_GE_OQ);
}
inline __m256 notBelow(__m256 s) {
    return _mm256_cmp_ps(s, _mm256_set1_ps(-0.5f), _CMP_GE_OQ); // false for NaN
}

// The entries as the table holds them: each pair of neighbours is converted as it is loaded.
class NarrowEntries {
public:
    explicit NarrowEntries(const float* table) : table_(table) {}

    // Entry and upper neighbour at i, then at j: two 8-byte loads and one conversion.
    __m256d twoPairs(uint32_t i, uint32_t j) const {
        const __m128 first =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table_ + i)));
        return _mm256_cvtps_pd(_mm_loadh_pi(first, reinterpret_cast<const __m64*>(table_ + j)));
    }

private:
    const float* table_;
};

// The entries widened to double once for the call: a long block then loads what it would
// otherwise convert sample by sample. The same conversion, so the same values.
class WideEntries {
public:
    explicit WideEntries(const float* table) {
        for (int32_t k = 0; k < kTableLastEntry; k += 4) {
            _mm256_store_pd(wide_ + k, _mm256_cvtps_pd(_mm_loadu_ps(table + k)));
        }
        wide_[kTableLastEntry] = static_cast<double>(table[kTableLastEntry]);
    }

    __m256d twoPairs(uint32_t i, uint32_t j) const {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(wide_ + i)),
                                    _mm_loadu_pd(wide_ + j), 1);
    }

private:
    alignas(32) double wide_[kTableLastEntry + 1];
};

// Widening pays for itself from about 500 samples on (measured); shorter calls convert as
// they go.
constexpr int32_t kWidenFrom = 512;

template <class Entries> class Avx2Kernel {
public:
    static constexpr int32_t width = 8;
    static constexpr int32_t chunkSamples = kChunkSamples;

    Avx2Kernel(const float* table, const Entries& entries)
        : entries_(entries), first_(_mm256_broadcast_ss(table)),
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
    // p = (s + 0.5) * 512, i = floor(p), f = p - i, as lookupTable computes them. A sample
    // inside the table has i in 0..511, which the mask leaves alone; any other gets some index
    // in range, so that its loads stay inside the table, and its result is discarded. The
    // indices of each eight samples are stored in the order 0 1 4 5 2 3 6 7 that the
    // shuffle leaves them in.
    static void locate(const float* in, double* fraction, uint32_t* index) {
        const __m256d shift = _mm256_set1_pd(kFloorShift);
        const __m256d p0 = fourPositions(in);
        const __m256d p1 = fourPositions(in + 4);
        const __m256d shifted0 = _mm256_add_pd(p0, shift);
        const __m256d shifted1 = _mm256_add_pd(p1, shift);
        _mm256_store_pd(fraction, _mm256_sub_pd(p0, _mm256_sub_pd(shifted0, shift)));
        _mm256_store_pd(fraction + 4, _mm256_sub_pd(p1, _mm256_sub_pd(shifted1, shift)));
        const __m256 floors = _mm256_shuffle_ps(
            _mm256_castpd_ps(shifted0), _mm256_castpd_ps(shifted1), _MM_SHUFFLE(2, 0, 2, 0));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(index),
            _mm256_and_si256(_mm256_castps_si256(floors), _mm256_set1_epi32(kTableLastEntry - 1)));
    }

    __m256 interpolate(const float* in, const double* fraction, const uint32_t* index) const {
        const __m128 r0 =
            interpolateFour(_mm256_load_pd(fraction), index[0], index[1], index[4], index[5]);
        const __m128 r1 =
            interpolateFour(_mm256_load_pd(fraction + 4), index[2], index[3], index[6], index[7]);
        // The clamped ends give the entry as it stands, NaN payload and all.
        const __m256 s = _mm256_loadu_ps(in);
        const __m256 upper = _mm256_blendv_ps(_mm256_set_m128(r1, r0), last_, atLast(s));
        return _mm256_blendv_ps(first_, upper, notBelow(s));
    }

    // Entry i + f * (entry i + 1 - entry i) for four samples at indices a, b, c, d. Of two
    // NaNs a sum keeps the first operand's: the order is lookupTable's, and the tests hold
    // it to that.
    __m128 interpolateFour(__m256d f, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
        // Entries and upper neighbours of samples 0 and 2, then of 1 and 3, so that one unpack
        // sorts them into sample order. On the processors at hand, four loads beat a gather.
        const __m256d pairs02 = entries_.twoPairs(a, c);
        const __m256d pairs13 = entries_.twoPairs(b, d);
        const __m256d low = _mm256_unpacklo_pd(pairs02, pairs13);
        const __m256d high = _mm256_unpackhi_pd(pairs02, pairs13);
        return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(f, _mm256_sub_pd(high, low)), low));
    }

    const Entries& entries_;
    __m256 first_;
    __m256 last_;
};

// Apart from the short calls, so that their frame stays small: a frame of more than a page
// makes every call probe the stack on Windows.
[[gnu::noinline]] void shapeWidened(const float* table, const float* in, float* out,
                                    int32_t count) {
    const WideEntries entries(table);
    shapeInChunks(Avx2Kernel(table, entries), in, out, count);
}

} // namespace

void shapeBlockAvx2(const float* table, const float* in, float* out, int32_t count) {
    if (count >= kWidenFrom) {
        shapeWidened(table, in, out, count);
    } else {
        const NarrowEntries entries(table);
        shapeInChunks(Avx2Kernel(table, entries), in, out, count);
    }
    _mm256_zeroupper();
}

} // namespace kerrow
