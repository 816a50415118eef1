#pragma once
// Levels over time and frequency: one Hann-windowed spectrum per column, centred on the
// column's moment (the signal taken as silence beyond its ends), in dB of full scale: a sine
// of amplitude 1.0 on a bin reads 0 dB.

#include "host/analysis/real_spectrum.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kerrow::analysis {

// The width of a spectrum's bins.
double binHertzOf(int32_t sampleRate, size_t windowLength);

// The columns of a signal whose length is known before its samples arrive, each handed on as
// soon as its window has arrived; only one window and a block are held.
class SpectrogramStream {
public:
    // `decibels` holds bins() levels, 0 Hz to half the rate, and lasts until the call returns.
    using Take = std::function<void(size_t column, std::span<const float> decibels)>;

    // `windowLength` samples a spectrum, a power of two is fastest.
    SpectrogramStream(size_t columns, size_t windowLength, int64_t frames, Take take);

    // The next samples; any past `frames` are not looked at.
    void push(std::span<const float> samples);
    // The columns left, with silence in place of samples that never came.
    void finish();

    size_t bins() const { return windowLength_ / 2 + 1; }

private:
    int64_t firstOf(size_t column) const;
    void handOnReady();
    void handOn(size_t column);

    size_t columns_;
    size_t windowLength_;
    int64_t frames_;
    Take take_;
    std::vector<double> window_;
    double windowSum_ = 0.0;
    RealSpectrum spectrum_;
    std::vector<double> frame_;
    std::vector<float> decibels_;
    std::vector<float> held_; // from heldStart_ to received_
    int64_t heldStart_ = 0;
    int64_t received_ = 0;
    size_t next_ = 0;
    bool finished_ = false;
};

struct Spectrogram {
    size_t columns = 0;
    size_t bins = 0; // 0 Hz to half the rate
    double binHertz = 0.0;
    double seconds = 0.0;        // of the signal
    std::vector<float> decibels; // bins of column 0, then of column 1, ...

    float at(size_t column, size_t bin) const { return decibels[column * bins + bin]; }
};

// All of a signal held at once: columns x bins levels.
Spectrogram computeSpectrogram(std::span<const float> samples, int32_t sampleRate, size_t columns,
                               size_t windowLength);

} // namespace kerrow::analysis
