#pragma once
// Peak and RMS of the samples it has been shown, over all channels, as a user reads them.

#include <cstdint>
#include <span>
#include <string>

namespace kerrow::chain {

class LevelMeter {
public:
    void add(std::span<const float> samples);
    double peak() const { return peak_; }
    double rms() const;
    // "peak -6.0 dBFS (5.00 V), RMS -9.0 dBFS (3.54 V)"; a sample of 1.0 is 0 dBFS and 10 V.
    // NaN and infinite samples are left out of both and counted after them.
    std::string describe() const;

private:
    double peak_ = 0.0;
    double sumOfSquares_ = 0.0;
    int64_t count_ = 0;
    int64_t notFinite_ = 0;
};

} // namespace kerrow::chain
