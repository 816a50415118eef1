#pragma once
// --dc-block: a second-order Butterworth high-pass at 5 Hz (bilinear transform, prewarped),
// one per channel, in double precision. 12 dB an octave below the corner takes out the offset
// a rectifying curve adds and leaves 20 Hz within 0.02 dB; it settles in well under a second.

#include <cstdint>
#include <span>
#include <vector>

namespace kerrow::chain {

inline constexpr double kDcBlockHertz = 5.0;

// The corner must lie below half the rate: at or beyond it the prewarped design turns
// unstable (8 Hz) or passes everything (1 Hz).
inline bool dcBlockServes(int32_t sampleRate) {
    return sampleRate > 2.0 * kDcBlockHertz;
}

class DcBlocker {
public:
    // `sampleRate` as dcBlockServes allows.
    DcBlocker(int32_t channels, double sampleRate);
    // Filters the first `count` samples of every plane in place.
    void process(std::span<float* const> planes, size_t count);

private:
    struct State {
        double s1 = 0.0;
        double s2 = 0.0;
    };
    double b0_, b1_, b2_, a1_, a2_;
    std::vector<State> states_;
};

} // namespace kerrow::chain
