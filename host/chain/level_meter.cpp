#include "host/chain/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kerrow::chain {

namespace {

constexpr double kVoltsPerSample = 10.0;

std::string level(double sample) {
    char text[48];
    if (sample > 0.0) {
        std::snprintf(text, sizeof text, "%.1f dBFS (%.2f V)", 20.0 * std::log10(sample),
                      sample * kVoltsPerSample);
    } else {
        std::snprintf(text, sizeof text, "-inf dBFS (0.00 V)");
    }
    return text;
}

} // namespace

void LevelMeter::add(std::span<const float> samples) {
    for (const float sample : samples) {
        const double value = std::isfinite(sample) ? sample : 0.0;
        peak_ = std::max(peak_, std::abs(value));
        sumOfSquares_ += value * value;
    }
    count_ += static_cast<int64_t>(samples.size());
}

double LevelMeter::rms() const {
    return count_ > 0 ? std::sqrt(sumOfSquares_ / static_cast<double>(count_)) : 0.0;
}

std::string LevelMeter::describe() const {
    return "peak " + level(peak_) + ", RMS " + level(rms());
}

} // namespace kerrow::chain
