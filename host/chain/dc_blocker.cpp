/*
 * Removes offset with one second-order filter whose coefficients all channels share. Each
 * channel's two states outlive the call, so consecutive blocks filter as one stream.
 */
#include "host/chain/dc_blocker.h"

#include <cmath>
#include <numbers>

namespace kerrow::chain {

DcBlocker::DcBlocker(int32_t channels, double sampleRate) : states_(static_cast<size_t>(channels)) {
    const double k = std::tan(std::numbers::pi * kDcBlockHertz / sampleRate);
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    // The three b coefficients sum to zero, so a constant input settles to zero output.
    b0_ = norm;
    b1_ = -2.0 * norm;
    b2_ = norm;
    a1_ = 2.0 * (k * k - 1.0) * norm;
    a2_ = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
}

// `planes` needs an entry for each channel given to the constructor.
void DcBlocker::process(std::span<float* const> planes, size_t count) {
    for (size_t c = 0; c < states_.size(); ++c) {
        State& state = states_[c];
        float* samples = planes[c];
        // Transposed direct form II: the two states stay small beside the signal.
        for (size_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = b0_ * x + state.s1;
            // Needs the previous sample's s2, so it must run before s2 is overwritten.
            state.s1 = b1_ * x - a1_ * y + state.s2;
            state.s2 = b2_ * x - a2_ * y;
            samples[i] = static_cast<float>(y);
        }
    }
}

} // namespace kerrow::chain
