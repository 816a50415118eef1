#pragma once
// Levels over time and frequency: one Hann-windowed spectrum per column, centred on the
// column's moment (the signal taken as silence beyond its ends), in dB of full scale: a sine
// of amplitude 1.0 on a bin reads 0 dB.

#include <cstdint>
#include <span>
#include <vector>

namespace kerrow::analysis {

struct Spectrogram {
    size_t columns = 0;
    size_t bins = 0; // 0 Hz to half the rate
    double binHertz = 0.0;
    double seconds = 0.0;        // of the signal
    std::vector<float> decibels; // bins of column 0, then of column 1, ...

    float at(size_t column, size_t bin) const { return decibels[column * bins + bin]; }
};

// `windowLength` samples a spectrum, a power of two is fastest.
Spectrogram computeSpectrogram(std::span<const float> samples, int32_t sampleRate, size_t columns,
                               size_t windowLength);

} // namespace kerrow::analysis
