#pragma once
// What the plug-in runs around the module, as `kerrow shape` does: input gain, the module,
// DC block, the blend with the dry input, output gain; then the bypass. The dry input the
// blend and the bypass take is lined up with the module's output, which may come late (the
// shaping says by how much, piece by piece). A setting that moves
// glides there over a short while, so that no step is heard; settled, each stage is the
// command line's own arithmetic, and at neutral settings the samples pass exactly as through
// the module alone. Made with every buffer it needs: processing allocates nothing.

#include "frame/real_time.h"
#include "host/chain/dc_blocker.h"
#include "host/lv2/chain_ports.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kerrow::lv2 {

// A meter's reading of a peak above its floor (-90 dB), given as the float's bits: dBFS within
// 0.01 dB.
KERROW_REAL_TIME float meterDecibelsAboveFloor(uint32_t peak);
inline constexpr float kMeterFloorPeak = 3.1622776e-5f; // -90 dB
// A meter's reading of a magnitude (no sign, no NaN) given as its bits, which then stay in an
// integer register until the polynomial: dBFS within 0.01 dB, kMeterFloorDb for silence. Cheap
// enough for every call, one sample a call included; silence costs no call.
KERROW_REAL_TIME inline float meterDecibelsOfBits(uint32_t peak) {
    return peak > std::bit_cast<uint32_t>(kMeterFloorPeak) ? meterDecibelsAboveFloor(peak)
                                                           : kMeterFloorDb;
}
// The same for any float: NaN and what lies below zero read as silence.
KERROW_REAL_TIME inline float meterDecibels(float peak) {
    return meterDecibelsOfBits(peak > 0.0f ? std::bit_cast<uint32_t>(peak) : 0u);
}
// A meter's reading, converted again only where the peak differs from the last one: a level
// that holds (a curve's ceiling under a loud input) costs no conversion. The peak, a
// magnitude, is compared by its bits, which may come in an integer register.
class MeterReading {
public:
    KERROW_REAL_TIME float of(float peak) { return ofBits(std::bit_cast<uint32_t>(peak)); }
    KERROW_REAL_TIME float ofBits(uint32_t peak) {
        if (peak != peak_) {
            peak_ = peak;
            reading_ = meterDecibelsOfBits(peak);
        }
        return reading_;
    }

private:
    uint32_t peak_ = 0; // 0.0f's
    float reading_ = kMeterFloorDb;
};

// The largest magnitude among the first `count` samples (8 or more) of each plane; NaN counts
// for none.
KERROW_REAL_TIME float peakInVectorsOf(std::span<const float* const> planes, uint32_t count);
// The same for two sets of planes at once, one call for both meters: their peaks' bits, which
// come back in one integer register.
struct PeakBits {
    uint32_t first;
    uint32_t second;
};
KERROW_REAL_TIME PeakBits peaksInVectorsOf(std::span<const float* const> first,
                                           std::span<const float* const> second, uint32_t count);
// The same one sample at a time.
KERROW_REAL_TIME inline float peakInSamplesOf(std::span<const float* const> planes,
                                              uint32_t count) {
    float peak = 0.0f;
    for (const float* samples : planes) {
        for (uint32_t i = 0; i < count; ++i) {
            // maxss keeps the running peak where the magnitude is NaN.
            const float magnitude = std::fabs(samples[i]);
            peak = magnitude > peak ? magnitude : peak;
        }
    }
    return peak;
}
KERROW_REAL_TIME inline float peakOf(std::span<const float* const> planes, uint32_t count) {
    // A few samples a call, as from a host that calls sample by sample: no call, no set-up.
    return count >= 8 ? peakInVectorsOf(planes, count) : peakInSamplesOf(planes, count);
}

// A value that moves to its target in equal steps.
class Glide {
public:
    explicit Glide(double value = 0.0) : value_(value), target_(value) {}
    void to(double target, uint32_t samples);
    double target() const { return target_; }
    bool settled() const { return left_ == 0; }
    // The next sample's value, one step on.
    double next();

private:
    double value_;
    double target_;
    double step_ = 0.0;
    uint32_t left_ = 0;
};

// The input of the last kFrames frames, every channel, so that a stretch of it as late as the
// module's output is at hand in one piece.
class DryHistory {
public:
    static constexpr uint32_t kFrames = 4096;
    explicit DryHistory(uint32_t channels);
    void clear();
    // The next `n` frames (at most kFrames) of every plane.
    KERROW_REAL_TIME void write(std::span<const float* const> planes, uint32_t at, uint32_t n);
    // Channel `c`'s last `n` frames written, from `delay` frames before (n + delay at most
    // kFrames).
    const float* delayed(uint32_t c, uint32_t delay, uint32_t n) const {
        return samples_[c].data() + (written_ + 2 * kFrames - n - delay) % kFrames;
    }

private:
    uint32_t channels_;
    uint32_t written_ = 0;                      // where the next frame goes, modulo kFrames
    std::array<std::vector<float>, 2> samples_; // each frame twice, kFrames apart
};

class PluginChain {
public:
    static constexpr uint32_t kMaxChannels = 2;
    // Frames a pass through the stages takes at most; longer runs go in pieces.
    static constexpr uint32_t kPiece = 256;

    // One piece for the shaping: the module's input after the input gain, where its output
    // goes, and the dry input lined up with that output, which the shaping sets: the input as
    // it came unless the output is late (then from `history`, or blended into `dryRoom`).
    // While bypassed, `shaping` is false: the output is not heard, the dry input is.
    struct Piece {
        std::array<const float*, kMaxChannels> wetIn{};
        std::array<float*, kMaxChannels> wet{};
        std::array<const float*, kMaxChannels> dry{};
        std::array<float*, kMaxChannels> dryRoom{};
        uint32_t n = 0;
        const DryHistory* history = nullptr;
        bool shaping = true;
    };

    struct Settings {
        double inGainDb = 0.0;
        double outGainDb = 0.0;
        double mixPercent = 100.0;
        bool dcBlock = false;
        bool enabled = true;
    };

    PluginChain(uint32_t channels, double sampleRate);

    // The settings to glide to; at once (as at activate) with `atOnce`.
    void set(const Settings& settings, bool atOnce);
    // Settled at neutral settings: the module alone, in to out.
    bool neutral() const { return neutral_; }

    // Forgets the input: silence before it (as at activate).
    void clearHistory() { history_.clear(); }

    // `count` frames of every channel through the stages; `shape(piece)` runs the module.
    // `in` and `out` may be the same buffers.
    template <class Shape>
    KERROW_REAL_TIME void process(std::span<const float* const> in, std::span<float* const> out,
                                  uint32_t count, Shape&& shape) {
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min(count - done, kPiece);
            Piece piece;
            prepare(in, done, n, piece);
            shape(piece);
            finish(piece, out, done, n);
            done += n;
        }
    }

private:
    bool bypassed() const { return bypass_.settled() && bypass_.target() == 0.0; }
    void prepare(std::span<const float* const> in, uint32_t at, uint32_t n, Piece& piece);
    void finish(const Piece& piece, std::span<float* const> out, uint32_t at, uint32_t n);
    // Per frame of this piece: each glide's values, or none while it is settled.
    const double* glideValues(Glide& glide, std::vector<double>& values, uint32_t n);

    uint32_t channels_;
    uint32_t glideFrames_;
    Glide inGain_{1.0};
    Glide outGain_{1.0};
    Glide wet_{1.0};
    Glide dc_{0.0};
    Glide bypass_{1.0}; // 1: the chain's output, 0: the input
    bool neutral_ = true;
    chain::DcBlocker dcBlocker_;
    DryHistory history_; // the input, kept: out may be in
    std::array<std::vector<float>, kMaxChannels> dryRoom_;
    std::array<std::vector<float>, kMaxChannels> wetIn_;  // after the input gain
    std::array<std::vector<float>, kMaxChannels> shaped_; // the module's output onward
    std::array<std::vector<float>, kMaxChannels> filtered_;
    std::vector<double> inGains_, outGains_, wets_, dcs_, bypasses_;
};

} // namespace kerrow::lv2
