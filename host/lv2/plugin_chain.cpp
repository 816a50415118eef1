/*
 * Does the plug-in's work around the shaper, and measures peaks for its meters. For each piece,
 * prepare records the input in the dry history and fills the wet input with the input gain
 * applied; the shaped result must then be in the piece's wet buffers before finish adds DC
 * blocking, dry/wet mix, output gain and bypass. Settings reach the audio as glides, each advanced
 * once per piece, in prepare or in finish. The peak functions choose AVX, SSE2 or plain code, and
 * the meter reading works on a peak's bits.
 */
#include "host/lv2/plugin_chain.h"

#include "host/lv2/chain_ports.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kerrow::lv2 {

namespace {

// Long enough that a step in a setting is no click, short enough to follow a hand.
constexpr double kGlideSeconds = 0.01;

// 0 dB gives exactly 1.0, which the tests for a neutral chain compare against; 20 dB gives 10.
float gainOf(double decibels) {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

} // namespace

float meterDecibelsAboveFloor(uint32_t bits) {
    // For floats without a sign, integer order is numeric order, and infinity and NaN have larger
    // bits than any finite value, so this one test catches them too.
    if (bits > std::bit_cast<uint32_t>(1e30f)) {
        return chainPort(ChainPortId::InPeak).maximum;
    }
    // The exponent, taken so that the mantissa m falls in [2/3, 4/3), and 20 log10 m as a
    // polynomial in x = m - 1 (least squares on Chebyshev nodes, within 1.4e-5 dB): no
    // division, and its terms in pairs so that few wait on one another.
    const uint32_t shifted = bits - 0x3F2AAAABu; // 2/3's bits
    // The signed cast makes the shift round downwards: 1.0 gives exponent 0, 2.0 gives 1 and 0.5
    // gives -1, each with x = 0, so 0, 6.02 and -6.02 dB. Zero bits come out finite, at exponent
    // -127.
    const auto exponent = static_cast<float>(static_cast<int32_t>(shifted) >> 23);
    const float x = std::bit_cast<float>(bits - (shifted & 0xFF800000u)) - 1.0f;
    const float x2 = x * x;
    const float low = 8.6861112f - 4.3432830f * x;
    const float middle = 2.8796456f - 2.1535877f * x;
    const float high = 2.0083699f - 1.7122907f * x;
    constexpr float kDbPerOctave = 6.0205999f; // 20 log10 2
    return kDbPerOctave * exponent + x * (low + x2 * (middle + x2 * high));
}

namespace {

#if defined(__SSE2__)
// Eight samples a step, and the block's last eight (a sample seen twice moves no maximum):
// no tail. maxps gives its second operand when either is NaN, so the running peak stays.
__m128 peakInVectors(const float* samples, uint32_t count, __m128 peak) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const auto magnitudes = [&](uint32_t i) {
        return _mm_and_ps(_mm_loadu_ps(samples + i), absMask);
    };
    __m128 a = peak;
    __m128 b = peak;
    for (uint32_t i = 0; i + 8 <= count; i += 8) {
        a = _mm_max_ps(magnitudes(i), a);
        b = _mm_max_ps(magnitudes(i + 4), b);
    }
    a = _mm_max_ps(magnitudes(count - 8), a);
    b = _mm_max_ps(magnitudes(count - 4), b);
    return _mm_max_ps(a, b);
}

// Folds the upper two lanes onto the lower two, then lane 1 onto lane 0.
float largestLane(__m128 lanes) {
    lanes = _mm_max_ps(lanes, _mm_movehl_ps(lanes, lanes));
    return _mm_cvtss_f32(_mm_max_ss(lanes, _mm_shuffle_ps(lanes, lanes, 1)));
}
#endif

#if defined(__x86_64__)
// Compiled for AVX whatever the rest of the build targets, so it may run only once kHasAvx has
// been checked; the same holds for the functions below that carry this attribute.
[[gnu::target("avx")]] inline __m256 magnitudesAt(const float* samples) {
    return _mm256_and_ps(_mm256_loadu_ps(samples),
                         _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

// The same in four chains of eight where the processor has AVX: a long block's meter then
// costs a small part of the module's own pass. Every plane of a meter into one vector.
[[gnu::target("avx")]] inline __m256 widestLanes(std::span<const float* const> planes,
                                                 uint32_t count) {
    // The four maxima carry over from plane to plane, so the result spans them all; with no planes
    // it stays zero.
    __m256 a = _mm256_setzero_ps();
    __m256 b = _mm256_setzero_ps();
    __m256 c = _mm256_setzero_ps();
    __m256 d = _mm256_setzero_ps();
    for (const float* samples : planes) {
        uint32_t i = 0;
        for (; i + 32 <= count; i += 32) {
            a = _mm256_max_ps(magnitudesAt(samples + i), a);
            b = _mm256_max_ps(magnitudesAt(samples + i + 8), b);
            c = _mm256_max_ps(magnitudesAt(samples + i + 16), c);
            d = _mm256_max_ps(magnitudesAt(samples + i + 24), d);
        }
        for (; i + 8 <= count; i += 8) {
            a = _mm256_max_ps(magnitudesAt(samples + i), a);
        }
        // Needs at least 8 samples in each plane. With 44, the loops cover 0 to 31 and 32 to 39,
        // and this step 36 to 43.
        b = _mm256_max_ps(magnitudesAt(samples + count - 8), b);
    }
    return _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d));
}

// The largest lane of each, reduced together (within each half of the first step's result
// the even lanes are first's, the odd second's), and their bits out in one integer register:
// the module's vector work that follows waits behind these steps, and the readings compare
// bits.
[[gnu::target("avx")]] inline uint64_t largestLanesBits(__m256 first, __m256 second) {
    __m256 m = _mm256_max_ps(_mm256_unpacklo_ps(first, second), _mm256_unpackhi_ps(first, second));
    // 0x4E swaps the two pairs within each half, so lanes 0 and 1 then hold that half's maxima of
    // first and second. Joining the halves leaves first in the low 32 bits and second in the high
    // 32.
    m = _mm256_max_ps(m, _mm256_shuffle_ps(m, m, 0x4E));
    const __m128 both = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_castps_si128(both)));
}

[[gnu::target("avx")]] float peakInWideVectors(std::span<const float* const> planes,
                                               uint32_t count) {
    const __m256 lanes = widestLanes(planes, count);
    return std::bit_cast<float>(static_cast<uint32_t>(largestLanesBits(lanes, lanes)));
}

[[gnu::target("avx")]] PeakBits peaksInWideVectors(std::span<const float* const> first,
                                                   std::span<const float* const> second,
                                                   uint32_t count) {
    const uint64_t both = largestLanesBits(widestLanes(first, count), widestLanes(second, count));
    return {static_cast<uint32_t>(both), static_cast<uint32_t>(both >> 32)};
}

// Asked once at start-up, so that a block's meter pays only for testing a bool.
const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

} // namespace

float peakInVectorsOf(std::span<const float* const> planes, uint32_t count) {
#if defined(__x86_64__)
    if (kHasAvx) {
        return peakInWideVectors(planes, count);
    }
#endif
#if defined(__SSE2__)
    __m128 peak = _mm_setzero_ps();
    for (const float* samples : planes) {
        // Each plane starts from the peak so far, so a single reduction at the end serves them
        // all.
        peak = peakInVectors(samples, count, peak);
    }
    return largestLane(peak);
#else
    return peakInSamplesOf(planes, count);
#endif
}

PeakBits peaksInVectorsOf(std::span<const float* const> first, std::span<const float* const> second,
                          uint32_t count) {
#if defined(__x86_64__)
    if (kHasAvx) {
        return peaksInWideVectors(first, second, count);
    }
#endif
    // Without AVX the two groups are measured in separate passes, and the bits come back in the
    // same order.
    return {std::bit_cast<uint32_t>(peakInVectorsOf(first, count)),
            std::bit_cast<uint32_t>(peakInVectorsOf(second, count))};
}

void Glide::to(double target, uint32_t samples) {
    // Repeating the current target leaves a running glide alone instead of stretching it with a
    // fresh count. A call with zero samples still gets through while the glide is moving, and ends
    // it at once.
    if (target == target_ && (samples > 0 || settled())) {
        return;
    }
    target_ = target;
    if (samples == 0) {
        value_ = target;
        left_ = 0;
        return;
    }
    // Starts from the current value, so a change of mind makes no jump: a glide from 0 to 1 over
    // 480 samples, sent back after 120, returns from 0.25 over a full 480.
    step_ = (target - value_) / samples;
    left_ = samples;
}

double Glide::next() {
    if (left_ > 0) {
        // The last step takes the target itself, so rounding in the summed steps leaves no
        // remainder.
        value_ = --left_ == 0 ? target_ : value_ + step_;
    }
    return value_;
}

DryHistory::DryHistory(uint32_t channels) : channels_(channels) {
    for (uint32_t c = 0; c < channels_; ++c) {
        // Every sample is stored twice, kFrames apart, so a stretch of up to kFrames that crosses
        // the wrap can still be read in one run.
        samples_[c].assign(2 * kFrames, 0.0f);
    }
}

void DryHistory::clear() {
    for (uint32_t c = 0; c < channels_; ++c) {
        std::fill(samples_[c].begin(), samples_[c].end(), 0.0f);
    }
    written_ = 0;
}

void DryHistory::write(std::span<const float* const> planes, uint32_t at, uint32_t n) {
    for (uint32_t c = 0; c < channels_; ++c) {
        float* to = samples_[c].data();
        const float* from = planes[c] + at;
        // `n` must not exceed kFrames. With 5 frames to write and 3 places left, three go at the
        // end and two at the start, and the copies kFrames further on are split the same way.
        const uint32_t first = std::min(n, kFrames - written_);
        std::memcpy(to + written_, from, first * sizeof(float));
        std::memcpy(to + written_ + kFrames, from, first * sizeof(float));
        std::memcpy(to, from + first, (n - first) * sizeof(float));
        std::memcpy(to + kFrames, from + first, (n - first) * sizeof(float));
    }
    written_ = (written_ + n) % kFrames;
}

// Later members are built from the clamped channels_, not from the argument. A glide lasts at
// least one frame, since zero means a jump; at 48 kHz it lasts 480. All the rooms hold kPiece
// frames, so no piece may be longer.
PluginChain::PluginChain(uint32_t channels, double sampleRate)
    : channels_(std::clamp<uint32_t>(channels, 1, kMaxChannels)),
      glideFrames_(static_cast<uint32_t>(std::max(1.0, std::round(sampleRate * kGlideSeconds)))),
      dcBlocker_(static_cast<int32_t>(channels_), sampleRate), history_(channels_) {
    for (uint32_t c = 0; c < channels_; ++c) {
        dryRoom_[c].resize(kPiece);
        wetIn_[c].resize(kPiece);
        shaped_[c].resize(kPiece);
        filtered_[c].resize(kPiece);
    }
    for (auto* values : {&inGains_, &outGains_, &wets_, &dcs_, &bypasses_}) {
        values->resize(kPiece);
    }
}

void PluginChain::set(const Settings& settings, bool atOnce) {
    const uint32_t frames = atOnce ? 0 : glideFrames_;
    inGain_.to(gainOf(settings.inGainDb), frames);
    outGain_.to(gainOf(settings.outGainDb), frames);
    wet_.to(settings.mixPercent / 100.0, frames);
    dc_.to(settings.dcBlock ? 1.0 : 0.0, frames);
    // 1 is the processed signal and 0 the dry one, so this glide runs opposite to what its name
    // suggests.
    bypass_.to(settings.enabled ? 1.0 : 0.0, frames);
    neutral_ = false; // until a piece finds every glide settled there
    // A jump leaves no glide running, so the targets alone decide and there is no need to wait for
    // a piece.
    if (atOnce) {
        neutral_ = inGain_.target() == 1.0 && outGain_.target() == 1.0 && wet_.target() == 1.0 &&
                   dc_.target() == 0.0 && bypass_.target() == 1.0;
    }
}

// Null means the glide is at rest and the caller uses its target for the whole piece. Otherwise
// the glide moves on by n, so a second call for the same piece would run it at double speed. If it
// ends part way, the remaining values are the target.
const double* PluginChain::glideValues(Glide& glide, std::vector<double>& values, uint32_t n) {
    if (glide.settled()) {
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = glide.next();
    }
    return values.data();
}

void PluginChain::prepare(std::span<const float* const> in, uint32_t at, uint32_t n, Piece& piece) {
    // Taken once, outside the channel loop, so that all channels share the same gain at each
    // sample.
    const double* gains = glideValues(inGain_, inGains_, n);
    const auto gain = static_cast<float>(inGain_.target());
    history_.write(in, at, n);
    piece.n = n;
    piece.history = &history_;
    piece.shaping = !bypassed();
    for (uint32_t c = 0; c < channels_; ++c) {
        // Dry comes from the history, not from `in`, so the piece does not depend on the host's
        // input buffer after this.
        const float* dry = history_.delayed(c, 0, n);
        piece.dry[c] = dry;
        piece.dryRoom[c] = dryRoom_[c].data();
        float* into = wetIn_[c].data();
        for (uint32_t i = 0; i < n; ++i) {
            into[i] = dry[i] * (gains != nullptr ? static_cast<float>(gains[i]) : gain);
        }
        piece.wetIn[c] = into;
        piece.wet[c] = shaped_[c].data();
    }
}

void PluginChain::finish(const Piece& piece, std::span<float* const> out, uint32_t at, uint32_t n) {
    const auto& dry = piece.dry;
    const auto& wet = piece.wet;
    // All four are advanced before any branch, so settings keep gliding while the chain is
    // bypassed.
    const double* dcs = glideValues(dc_, dcs_, n);
    const double* wets = glideValues(wet_, wets_, n);
    const double* outGains = glideValues(outGain_, outGains_, n);
    const double* bypasses = glideValues(bypass_, bypasses_, n);
    const bool shaped = !(bypasses == nullptr && bypass_.target() == 0.0);
    if (shaped && (dcs != nullptr || dc_.target() != 0.0)) {
        std::array<float*, kMaxChannels> planes{};
        for (uint32_t c = 0; c < channels_; ++c) {
            // The blocker works in place, so it gets a copy and the unfiltered wet stays available
            // for the crossfade; a share of 0.25 takes a quarter filtered and three quarters
            // unfiltered.
            std::memcpy(filtered_[c].data(), wet[c], n * sizeof(float));
            planes[c] = filtered_[c].data();
        }
        dcBlocker_.process(std::span<float* const>(planes.data(), channels_), n);
        for (uint32_t c = 0; c < channels_; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                wet[c][i] =
                    dcs == nullptr
                        ? planes[c][i]
                        : static_cast<float>(dcs[i] * planes[c][i] + (1.0 - dcs[i]) * wet[c][i]);
            }
        }
    }
    const double wetShare = wet_.target();
    const auto outGain = static_cast<float>(outGain_.target());
    for (uint32_t c = 0; c < channels_; ++c) {
        float* to = out[c] + at;
        if (!shaped) {
            // With bypass at rest the dry samples are copied bit for bit, untouched by gain or
            // mix.
            std::memcpy(to, dry[c], n * sizeof(float));
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
            float s = wet[c][i];
            // A full wet share at rest skips the blend, so the sample keeps its exact value.
            if (wets != nullptr || wetShare != 1.0) {
                const double w = wets != nullptr ? wets[i] : wetShare;
                s = static_cast<float>(w * s + (1.0 - w) * dry[c][i]);
            }
            s *= outGains != nullptr ? static_cast<float>(outGains[i]) : outGain;
            // Blended last, so that bypass fades to dry at its own level, free of mix and output
            // gain. Wet 0.8 and dry 0.4 at half mix give 0.6, output gain 0.5 makes 0.3, and a
            // bypass share of 0.25 gives 0.375.
            if (bypasses != nullptr) {
                s = static_cast<float>(bypasses[i] * s + (1.0 - bypasses[i]) * dry[c][i]);
            }
            to[i] = s;
        }
    }
    // Judged after the glides have moved, so the flag comes back with the piece in which the last
    // one settles.
    neutral_ = inGain_.settled() && outGain_.settled() && wet_.settled() && dc_.settled() &&
               bypass_.settled() && inGain_.target() == 1.0 && outGain_.target() == 1.0 &&
               wet_.target() == 1.0 && dc_.target() == 0.0 && bypass_.target() == 1.0;
}

} // namespace kerrow::lv2
