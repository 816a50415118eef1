// Sixteen samples at a time in AVX-512F: lookupTable's arithmetic step for step, each step
// rounding downward by AVX-512's rounding carried in the instruction, so that a call needs no
// switch of the control register, which costs more than a short block. The rest of the
// control register (flush to zero, denormals as zero) applies as it does to lookupTable;
// every step suppresses its exceptions, so no flag is raised, as none survives the switch
// either. Only this file is compiled for AVX-512F, and it defines nothing of external linkage
// but shapeBlockAvx512.

#include "shaper/shape_block_avx512.h"
#include "shaper/shape_block_chunks.h"
#include "shaper/transfer_table.h"

// GCC 12's AVX-512 intrinsics start from an undefined register that it then takes for an
// uninitialized variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <cstring>

namespace kerrow {
namespace {

constexpr int kDownward = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int kQuiet = _MM_FROUND_NO_EXC;

inline __m512d widened(__m256 eight) {
    return _mm512_cvt_roundps_pd(eight, kQuiet);
}

inline __m128d widened(float value) {
    return _mm_cvt_roundss_sd(_mm_setzero_pd(), _mm_set_ss(value), kQuiet);
}

// One sample, for calls too short to fill a vector: the same steps one at a time.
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
    // The product first, as in the vectors.
    const __m128d sum = _mm_add_round_sd(
        _mm_mul_round_sd(f, _mm_sub_round_sd(high, low, kDownward), kDownward), low, kDownward);
    return _mm_cvtss_f32(_mm_cvt_roundsd_ss(_mm_setzero_ps(), sum, kDownward));
}

inline __m256 upperHalf(__m512 sixteen) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(sixteen), 1));
}

inline __m512 joined(__m256 lower, __m256 upper) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lower)),
                                               _mm256_castps_pd(upper), 1));
}

class Kernel {
public:
    static constexpr int32_t width = 16;
    static constexpr int32_t chunkSamples = 128;

    explicit Kernel(const float* table)
        : table_(table), first_(_mm512_set1_ps(table[0])),
          last_(_mm512_set1_ps(table[kTableLastEntry])) {}

    // Within a chunk every sample is first located, then interpolated: the table loads then
    // wait on nothing but a load of their index, so the processor overlaps many samples' work.
    void shape(const float* in, float* out, int32_t count) const {
        alignas(64) double fraction[chunkSamples];
        alignas(64) int32_t index[chunkSamples];
        for (int32_t k = 0; k < count; k += 8) {
            _mm512_store_pd(fraction + k, locate(_mm256_loadu_ps(in + k), index + k));
        }
        for (int32_t k = 0; k < count; k += width) {
            const __m512 inside =
                joined(interpolate(_mm512_load_pd(fraction + k), index + k),
                       interpolate(_mm512_load_pd(fraction + k + 8), index + k + 8));
            _mm512_storeu_ps(out + k, clamped(_mm512_loadu_ps(in + k), inside));
        }
    }

    // Fewer than width samples: the others are neither read nor written.
    void shapeFew(const float* in, float* out, int32_t count) const {
        const auto few = static_cast<__mmask16>((1u << count) - 1u);
        const __m512 s = _mm512_maskz_loadu_ps(few, in); // zeros: inside the table
        alignas(32) int32_t index[width];
        const __m512d lower = locate(_mm512_castps512_ps256(s), index);
        const __m512d upper = locate(upperHalf(s), index + 8);
        const __m512 inside = joined(interpolate(lower, index), interpolate(upper, index + 8));
        _mm512_mask_storeu_ps(out, few, clamped(s, inside));
    }

private:
    // The clamped ends give the entry as it stands, NaN payload and all, chosen by the sample
    // itself: at or above 0.5 the last entry, below -0.5 (or NaN) the first, as lookupTable's
    // two tests on the position decide.
    __m512 clamped(__m512 s, __m512 inside) const {
        const __mmask16 atLast =
            _mm512_cmp_round_ps_mask(s, _mm512_set1_ps(0.5f), _CMP_GE_OQ, kQuiet);
        const __mmask16 notBelow =
            _mm512_cmp_round_ps_mask(s, _mm512_set1_ps(-0.5f), _CMP_GE_OQ, kQuiet); // not NaN
        return _mm512_mask_blend_ps(notBelow, first_, _mm512_mask_blend_ps(atLast, inside, last_));
    }

    // p = (s + 0.5) * 512, i = floor(p), f = p - i, as lookupTable computes them, for eight
    // samples: f returned, i stored. A sample inside the table has i in 0..511, which the mask
    // leaves alone; any other gets some index in range, so that its loads stay inside the
    // table, and its result is discarded.
    static __m512d locate(__m256 s, int32_t* index) {
        const __m512d p =
            _mm512_mul_round_pd(_mm512_add_round_pd(widened(s), _mm512_set1_pd(0.5), kDownward),
                                _mm512_set1_pd(512.0), kDownward);
        const __m256i i = _mm512_cvt_roundpd_epi32(p, kDownward);
        _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                           _mm256_and_si256(i, _mm256_set1_epi32(kTableLastEntry - 1)));
        return _mm512_sub_round_pd(p, _mm512_cvtepi32_pd(i), kDownward);
    }

    // Entry i + f * (entry i + 1 - entry i) for eight samples.
    __m256 interpolate(__m512d f, const int32_t* index) const {
        // The pairs of samples 0 2 4 6 1 3 5 7, so that one unpack sorts them into sample
        // order. On the processors at hand, loads beat a gather.
        const __m512d even = widened(fourPairs(index[0], index[2], index[4], index[6]));
        const __m512d odd = widened(fourPairs(index[1], index[3], index[5], index[7]));
        const __m512d low = _mm512_unpacklo_pd(even, odd);
        const __m512d high = _mm512_unpackhi_pd(even, odd);
        // The product first: of two NaNs a sum keeps its first operand's, as lookupTable's sum
        // does as compiled, and the other routines with it.
        const __m512d sum = _mm512_add_round_pd(
            _mm512_mul_round_pd(f, _mm512_sub_round_pd(high, low, kDownward), kDownward), low,
            kDownward);
        return _mm512_cvt_roundpd_ps(sum, kDownward);
    }

    // Entry and upper neighbour at a, b, c and d: each loaded into every lane, then blended,
    // which spares the shuffles that inserting them would take.
    __m256 fourPairs(int32_t a, int32_t b, int32_t c, int32_t d) const {
        const __m256i ab = _mm256_blend_epi32(pairAt(a), pairAt(b), 0x0C);
        const __m256i cd = _mm256_blend_epi32(pairAt(c), pairAt(d), 0xC0);
        return _mm256_castsi256_ps(_mm256_blend_epi32(ab, cd, 0xF0));
    }
    __m256i pairAt(int32_t i) const {
        long long pair;
        std::memcpy(&pair, table_ + i, sizeof pair);
        return _mm256_set1_epi64x(pair);
    }

    const float* table_;
    __m512 first_;
    __m512 last_;
};

} // namespace

void shapeBlockAvx512(const float* table, const float* in, float* out, int32_t count) {
    // A host that calls sample by sample would pay the vectors' set-up on each one.
    constexpr int32_t kOneByOneBelow = 4;
    if (count < kOneByOneBelow) {
        for (int32_t k = 0; k < count; ++k) {
            out[k] = lookupDownward(table, in[k]);
        }
        return;
    }
    shapeInChunks(Kernel(table), in, out, count);
}

} // namespace kerrow
