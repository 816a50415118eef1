/*
 * Accumulates peak, sum of squares and counts over successive add() calls, and turns them into
 * figures only when asked. Nothing resets the totals, so results cover everything added so far.
 */
#include "host/chain/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kerrow::chain {

namespace {

constexpr double kVoltsPerSample = 10.0;

std::string level(double sample) {
    char text[64];
    // Zero takes the other branch, since its logarithm would be minus infinity.
    if (sample > 0.0) {
        // Volts of a float file's far reach in a few figures.
        std::snprintf(text, sizeof text, sample < 1e5 ? "%.1f dBFS (%.2f V)" : "%.1f dBFS (%.3g V)",
                      20.0 * std::log10(sample), sample * kVoltsPerSample);
    } else {
        std::snprintf(text, sizeof text, "-inf dBFS (0.00 V)");
    }
    return text;
}

} // namespace

void LevelMeter::add(std::span<const float> samples) {
    for (const float sample : samples) {
        const bool finite = std::isfinite(sample);
        notFinite_ += finite ? 0 : 1;
        // A zero in place of NaN or infinity leaves peak and sum unchanged; rms() then leaves it
        // out of the divisor.
        const double value = finite ? sample : 0.0;
        peak_ = std::max(peak_, std::abs(value));
        sumOfSquares_ += value * value;
    }
    count_ += static_cast<int64_t>(samples.size());
}

double LevelMeter::rms() const {
    // For 1.0, 0.0 and NaN this is 3 - 1 = 2, giving sqrt(1 / 2), about 0.707.
    const int64_t finite = count_ - notFinite_;
    return finite > 0 ? std::sqrt(sumOfSquares_ / static_cast<double>(finite)) : 0.0;
}

std::string LevelMeter::describe() const {
    std::string text = "peak " + level(peak_) + ", RMS " + level(rms());
    if (notFinite_ > 0) {
        text += ", and " + std::to_string(notFinite_) + " samples not finite (NaN or inf)";
    }
    return text;
}

} // namespace kerrow::chain
