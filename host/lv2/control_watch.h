#pragma once
// The plug-in's input control ports as the host connected them, beside their values when last
// taken, bit for bit. Whether any moved is asked on every run, so it is cheap where hosts make
// it cheap: most keep their control values in one array by port index, and the ports that lie
// side by side there are compared a vector at a time, each vector within its run of ports: one
// over the host's floats between runs (the plug-in's output ports, written on every run) would
// wait for those stores to land. The array by index is two runs, a long one and a short one,
// compared without a branch; other layouts take a few runs in turn, or one pass without
// branches where the ports are scattered.

#include "frame/real_time.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KERROW_WATCH_WIDE 1 // movedWide, for callers built for AVX
#endif

namespace kerrow::lv2 {

template <std::size_t N> class ControlWatch {
public:
    // Every port unconnected, reading what `unconnected` holds for it.
    explicit ControlWatch(const std::array<float, N>& unconnected) : held_(unconnected) {
        seen_.fill(std::numeric_limits<float>::quiet_NaN());
        for (std::size_t i = 0; i < N; ++i) {
            ports_[i] = &held_[i];
        }
        findRuns();
    }
    ControlWatch(const ControlWatch&) = delete;
    ControlWatch& operator=(const ControlWatch&) = delete;

    // Unconnected (null), the port reads `unconnected` from then on.
    KERROW_REAL_TIME void connect(std::size_t i, const float* value, float unconnected) {
        if (value == nullptr) {
            held_[i] = unconnected;
            value = &held_[i];
        }
        ports_[i] = value;
        findRuns();
    }

    // True if any port holds other bits than when last taken.
    KERROW_REAL_TIME bool moved() const {
#if defined(__SSE2__)
        if (twoRuns_) [[likely]] {
            return movedInTwoRuns();
        }
#endif
        return movedInRuns();
    }
#if defined(KERROW_WATCH_WIDE)
    // The same in AVX vectors, for a caller that knows the processor has them: a call of its
    // own, which keeps AVX out of the caller.
    [[gnu::noinline, gnu::target("avx")]] KERROW_REAL_TIME bool movedWide() const {
        if (twoRuns_) [[likely]] {
            // As movedInTwoRuns, four vectors of eight.
            const float* now = runs_[0].now;
            const float* then = runs_[0].then;
            const std::size_t n = runs_[0].length;
            const __m256 head =
                _mm256_or_ps(_mm256_xor_ps(_mm256_loadu_ps(now), _mm256_loadu_ps(then)),
                             _mm256_xor_ps(_mm256_loadu_ps(now + 8), _mm256_loadu_ps(then + 8)));
            const __m256 tail = _mm256_or_ps(
                _mm256_xor_ps(_mm256_loadu_ps(now + n - 16), _mm256_loadu_ps(then + n - 16)),
                _mm256_xor_ps(_mm256_loadu_ps(now + n - 8), _mm256_loadu_ps(then + n - 8)));
            const __m256 any = _mm256_or_ps(head, tail);
            const __m256i all = _mm256_castps_si256(any);
            // Both halves without a branch between them.
            const int inLong = _mm256_testz_si256(all, all) == 0;
            const int inShort = differFew(runs_[1]);
            return (inLong | inShort) != 0;
        }
        return movedInRuns();
    }
#endif

    // The port's value now, kept as seen; true if it differs from what was seen before.
    KERROW_REAL_TIME bool take(std::size_t i) {
        const float value = *ports_[i];
        const bool changed = std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(seen_[i]);
        seen_[i] = value;
        return changed;
    }
    // The value last taken: NaN before the first.
    float seen(std::size_t i) const {
        return seen_[i];
    }

private:
    // Beyond this many runs of neighbouring ports the plain pass is the cheaper.
    static constexpr std::size_t kFewRuns = 4;
    static constexpr std::size_t kLongRun = 16;

    // Ports side by side in the host's memory and in ours: where they are now, and then.
    struct Run {
        const float* now;
        const float* then;
        std::size_t length;
    };

    KERROW_REAL_TIME void findRuns() {
        runCount_ = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0 && ports_[i] == ports_[i - 1] + 1) {
                ++runs_[runCount_ - 1].length;
            } else {
                runs_[runCount_++] = {ports_[i], &seen_[i], 1};
            }
        }
        // The layout of a host's array by port index: the curve's and the chain's ports, the
        // meters, then the anti-aliasing and the oversampling.
        twoRuns_ = runCount_ == 2 && runs_[0].length >= kLongRun &&
                   runs_[0].length <= 2 * kLongRun && runs_[1].length >= 2 && runs_[1].length <= 4;
    }

    KERROW_REAL_TIME bool movedInRuns() const {
        if (runCount_ > kFewRuns) {
            return movedOneByOne();
        }
        bool any = false;
        for (std::size_t r = 0; r < runCount_; ++r) {
            any = any || differ(runs_[r].now, runs_[r].then, runs_[r].length);
        }
        return any;
    }

#if defined(__SSE2__)
    // A run of 16 to 32 in eight vectors, which overlap where it is shorter than 32, and a run
    // of 2 to 4: no branch, no load beyond either.
    KERROW_REAL_TIME bool movedInTwoRuns() const {
        const Run& first = runs_[0];
        const auto bits = [&](std::size_t i) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first.now + i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(first.then + i)));
        };
        const std::size_t n = first.length;
        const __m128i head =
            _mm_or_si128(_mm_or_si128(bits(0), bits(4)), _mm_or_si128(bits(8), bits(12)));
        const __m128i tail = _mm_or_si128(_mm_or_si128(bits(n - 16), bits(n - 12)),
                                          _mm_or_si128(bits(n - 8), bits(n - 4)));
        const __m128i any = _mm_or_si128(head, tail);
        const int inLong = _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
        const int inShort = differFew(runs_[1]);
        return (inLong | inShort) != 0;
    }
#endif

    // A run of 2 to 4 in two 8-byte words, which overlap where it is shorter than 4.
    KERROW_REAL_TIME static bool differFew(const Run& run) {
        const auto bits = [&](std::size_t i) {
            uint64_t now = 0;
            uint64_t then = 0;
            std::memcpy(&now, run.now + i, sizeof now);
            std::memcpy(&then, run.then + i, sizeof then);
            return now ^ then;
        };
        return (bits(0) | bits(run.length - 2)) != 0;
    }

    [[gnu::noinline]] KERROW_REAL_TIME bool movedOneByOne() const {
        uint32_t differ = 0;
        for (std::size_t i = 0; i < N; ++i) {
            differ |= std::bit_cast<uint32_t>(*ports_[i]) ^ std::bit_cast<uint32_t>(seen_[i]);
        }
        return differ != 0;
    }

    // Any of n floats' bits differ. The last vector overlaps the one before it rather than
    // leave a tail.
    KERROW_REAL_TIME static bool differ(const float* a, const float* b, std::size_t n) {
#if defined(__SSE2__)
        if (n >= 4) {
            const auto bits = [&](std::size_t i) {
                return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
            };
            __m128i any = bits(n - 4);
            for (std::size_t i = 0; i + 4 < n; i += 4) {
                any = _mm_or_si128(any, bits(i));
            }
            return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
        }
#endif
        uint32_t any = 0;
        for (std::size_t i = 0; i < n; ++i) {
            any |= std::bit_cast<uint32_t>(a[i]) ^ std::bit_cast<uint32_t>(b[i]);
        }
        return any != 0;
    }

    std::array<Run, N> runs_{};
    std::size_t runCount_ = 0;
    bool twoRuns_ = false; // a long run and a short one: movedInTwoRuns
    std::array<const float*, N> ports_{};
    std::array<float, N> seen_{};
    std::array<float, N> held_; // what unconnected ports read
};

} // namespace kerrow::lv2
