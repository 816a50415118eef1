#include "host/analysis/spectrogram.h"

#include "host/analysis/real_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kerrow::analysis {

namespace {

// Far below anything a float file holds, so that silence stays finite.
constexpr float kSilenceDb = -300.0f;

} // namespace

Spectrogram computeSpectrogram(std::span<const float> samples, int32_t sampleRate, size_t columns,
                               size_t windowLength) {
    Spectrogram result;
    result.columns = columns;
    result.bins = windowLength / 2 + 1;
    result.binHertz = static_cast<double>(sampleRate) / static_cast<double>(windowLength);
    result.seconds = static_cast<double>(samples.size()) / sampleRate;
    result.decibels.resize(columns * result.bins);

    std::vector<double> window(windowLength);
    double windowSum = 0.0;
    for (size_t n = 0; n < windowLength; ++n) {
        window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(windowLength));
        windowSum += window[n];
    }
    RealSpectrum spectrum(windowLength);
    std::vector<double> frame(windowLength);
    const auto total = static_cast<int64_t>(samples.size());
    for (size_t column = 0; column < columns; ++column) {
        const double centre = (static_cast<double>(column) + 0.5) / static_cast<double>(columns) *
                              static_cast<double>(total);
        const auto first =
            static_cast<int64_t>(std::llround(centre)) - static_cast<int64_t>(windowLength / 2);
        for (size_t n = 0; n < windowLength; ++n) {
            const int64_t at = first + static_cast<int64_t>(n);
            frame[n] = at >= 0 && at < total ? window[n] * samples[static_cast<size_t>(at)] : 0.0;
        }
        const auto& bins = spectrum.transform(frame);
        for (size_t k = 0; k < result.bins; ++k) {
            const double amplitude = 2.0 * std::abs(bins[k]) / windowSum;
            result.decibels[column * result.bins + k] =
                amplitude > 0.0
                    ? std::max(kSilenceDb, static_cast<float>(20.0 * std::log10(amplitude)))
                    : kSilenceDb;
        }
    }
    return result;
}

} // namespace kerrow::analysis
