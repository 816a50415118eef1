#pragma once
// The plug-in's input control ports as the host connected them, beside their values when last
// taken, bit for bit. Whether any moved is asked on every run, so it is cheap where hosts make
// it cheap: most keep their control values in one array by port index. Ports that all lie in a
// window of a few vectors (one array, the output ports between them left out by a mask) are
// compared with a copy of that window; otherwise the ports that lie side by side are compared
// a vector at a time, and scattered ports take one pass without branches.

#include "frame/real_time.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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
        return windowLength_ != 0 ? windowMoved() : movedByPorts();
    }
#if defined(KERROW_WATCH_WIDE)
    // The same with the window in AVX vectors: inline in a caller built for AVX alone.
    [[gnu::always_inline, gnu::target("avx")]] KERROW_REAL_TIME bool movedWide() const {
        return windowLength_ != 0 ? windowMovedWide() : movedByPorts();
    }
#endif

    // The port's value now, kept as seen; true if it differs from what was seen before.
    KERROW_REAL_TIME bool take(std::size_t i) {
        const float value = *ports_[i];
        const bool changed = std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(seen_[i]);
        seen_[i] = value;
        shadow_[slot_[i]] = value;
        return changed;
    }
    // The value last taken: NaN before the first.
    float seen(std::size_t i) const {
        return seen_[i];
    }

private:
    [[gnu::noinline]] KERROW_REAL_TIME bool movedByPorts() const {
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

    // Beyond this many runs of neighbouring ports the plain pass is the cheaper.
    static constexpr std::size_t kFewRuns = 4;
    // The window's length in floats, at most and more than one vector less: the plug-ins'
    // input control ports by index span 30 and 32.
    static constexpr std::size_t kWindow = 32;
    static constexpr std::size_t kLanes = 4;

    struct Run {
        std::size_t first;
        std::size_t length;
    };

    KERROW_REAL_TIME void findRuns() {
        findWindow();
        runCount_ = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0 && ports_[i] == ports_[i - 1] + 1) {
                ++runs_[runCount_ - 1].length;
            } else {
                runs_[runCount_++] = {i, 1};
            }
        }
    }

    // A window from the lowest port to the highest, if every port has a float of its own there
    // and the window fills the last of kWindow / kLanes vectors; the shadow holds what was
    // taken at each port's place, the mask leaves the floats between them out. A host's
    // floats so close together are one array or one structure of its own.
    KERROW_REAL_TIME void findWindow() {
        windowLength_ = 0;
        shadow_.fill(0.0f);
        mask_.fill(0);
        slot_.fill(kWindow); // the spare float at the end: taken values land there unread
        const auto [low, high] = std::minmax_element(ports_.begin(), ports_.end());
        const auto first = reinterpret_cast<uintptr_t>(*low);
        const uintptr_t span = reinterpret_cast<uintptr_t>(*high) - first;
        const uintptr_t length = span / sizeof(float) + 1;
        if (span % sizeof(float) != 0 || length > kWindow || length <= kWindow - kLanes) {
            return;
        }
        std::array<std::size_t, N> slots{};
        for (std::size_t i = 0; i < N; ++i) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(ports_[i]) - first;
            slots[i] = offset / sizeof(float);
            if (offset % sizeof(float) != 0 || mask_[slots[i]] != 0) {
                mask_.fill(0);
                return; // shared or misaligned: the compare by ports
            }
            mask_[slots[i]] = ~uint32_t{0};
        }
        for (std::size_t i = 0; i < N; ++i) {
            slot_[i] = slots[i];
            shadow_[slots[i]] = seen_[i];
        }
        window_ = *low;
        windowLength_ = length;
    }

    // The window against its shadow: whole vectors from the start, the last one ending where
    // the window ends, over the one before it.
    [[gnu::always_inline]] KERROW_REAL_TIME bool windowMoved() const {
#if defined(__SSE2__)
        const auto bits = [&](const __m128i now, std::size_t i, auto load) {
            const __m128i then = load(reinterpret_cast<const __m128i*>(&shadow_[i]));
            const __m128i mask = load(reinterpret_cast<const __m128i*>(&mask_[i]));
            return _mm_and_si128(_mm_xor_si128(now, then), mask);
        };
        const auto whole = [](const __m128i* at) { return _mm_load_si128(at); };
        const auto part = [](const __m128i* at) { return _mm_loadu_si128(at); };
        const auto from = [&](std::size_t i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window_ + i));
        };
        const std::size_t last = windowLength_ - kLanes;
        __m128i any = bits(from(last), last, part);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kWindow - kLanes; i += kLanes) {
            any = _mm_or_si128(any, bits(from(i), i, whole));
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
#else
        uint32_t any = 0;
        for (std::size_t i = 0; i < windowLength_; ++i) {
            any |= (std::bit_cast<uint32_t>(window_[i]) ^ std::bit_cast<uint32_t>(shadow_[i])) &
                   mask_[i];
        }
        return any != 0;
#endif
    }

#if defined(KERROW_WATCH_WIDE)
    // As windowMoved, eight floats a vector: three from the start and the last one.
    [[gnu::always_inline, gnu::target("avx")]] KERROW_REAL_TIME bool windowMovedWide() const {
        const std::size_t last = windowLength_ - 2 * kLanes;
        __m256 any = _mm256_and_ps(
            _mm256_xor_ps(_mm256_loadu_ps(window_ + last), _mm256_loadu_ps(&shadow_[last])),
            _mm256_loadu_ps(reinterpret_cast<const float*>(&mask_[last])));
#pragma GCC unroll 4
        for (std::size_t i = 0; i < kWindow - 2 * kLanes; i += 2 * kLanes) {
            any = _mm256_or_ps(
                any, _mm256_and_ps(
                         _mm256_xor_ps(_mm256_loadu_ps(window_ + i), _mm256_loadu_ps(&shadow_[i])),
                         _mm256_loadu_ps(reinterpret_cast<const float*>(&mask_[i]))));
        }
        const __m256i bits = _mm256_castps_si256(any);
        return _mm256_testz_si256(bits, bits) == 0;
    }
#endif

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
    const float* window_ = nullptr;
    std::size_t windowLength_ = 0;      // 0: no window
    std::array<std::size_t, N> slot_{}; // each port's place in the window
    alignas(16) std::array<float, kWindow + 1> shadow_{};
    alignas(16) std::array<uint32_t, kWindow> mask_{};
};

} // namespace kerrow::lv2
