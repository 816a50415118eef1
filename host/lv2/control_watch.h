#pragma once
// The plug-in's input control ports as the host connected them, beside their values when last
// taken, bit for bit. Whether any moved is asked on every run, so it is cheap where hosts make
// it cheap: most keep their control values in one array by port index, and the ports that lie
// side by side there are compared a vector at a time; scattered ports take one pass without
// branches.

#include "frame/real_time.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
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
        if (runCount_ > kFewRuns) {
            uint32_t differ = 0;
            for (std::size_t i = 0; i < N; ++i) {
                differ |= std::bit_cast<uint32_t>(*ports_[i]) ^ std::bit_cast<uint32_t>(seen_[i]);
            }
            return differ != 0;
        }
        for (std::size_t r = 0; r < runCount_; ++r) {
            if (differ(ports_[runs_[r].first], &seen_[runs_[r].first], runs_[r].length)) {
                return true;
            }
        }
        return false;
    }

    // The port's value now, kept as seen; true if it differs from what was seen before.
    KERROW_REAL_TIME bool take(std::size_t i) {
        const float value = *ports_[i];
        const bool changed = std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(seen_[i]);
        seen_[i] = value;
        return changed;
    }
    // The value last taken: NaN before the first.
    float seen(std::size_t i) const { return seen_[i]; }

private:
    // Beyond this many runs of neighbouring ports the plain pass is the cheaper.
    static constexpr std::size_t kFewRuns = 4;

    struct Run {
        std::size_t first;
        std::size_t length;
    };

    KERROW_REAL_TIME void findRuns() {
        runCount_ = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0 && ports_[i] == ports_[i - 1] + 1) {
                ++runs_[runCount_ - 1].length;
            } else {
                runs_[runCount_++] = {i, 1};
            }
        }
    }

    KERROW_REAL_TIME static bool differ(const float* a, const float* b, std::size_t n) {
#if defined(__SSE2__)
        if (n >= 4) {
            // The last vector overlaps the one before it rather than leave a tail.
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

    std::array<const float*, N> ports_{};
    std::array<float, N> seen_{};
    std::array<float, N> held_; // what unconnected ports read
    std::array<Run, N> runs_{};
    std::size_t runCount_ = 0;
};

} // namespace kerrow::lv2
