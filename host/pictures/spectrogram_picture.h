#pragma once
// A spectrogram as a picture: time across, frequency up (log or linear), level in dB of full
// scale on the perceptual colour map, with labelled axes and a colour bar.

#include "host/analysis/spectrogram.h"
#include "host/pictures/png_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kerrow::pictures {

struct SpectrogramPicture {
    std::string title;
    bool logFrequency = true;
    double rangeDb = 120.0; // the colours span -rangeDb..0 dBFS
    int32_t plotWidth = 800;
    int32_t plotHeight = 480;
};

// The plot's pixels, filled a column at a time from each column's spectrum as it comes, so
// that what is held is the picture's size whatever the signal's length or the window's.
class SpectrogramLevels {
public:
    // Spectra of bins `binHertz` wide.
    SpectrogramLevels(int32_t sampleRate, double binHertz, const SpectrogramPicture& picture);

    // Column `column` (below plotWidth) from its bins, 0 Hz to half the rate.
    void take(size_t column, std::span<const float> decibels);
    std::span<const uint32_t> row(int32_t row) const; // top first

private:
    size_t width_;
    double binHertz_;
    double rangeDb_;
    std::vector<std::pair<double, double>> bands_; // each row's, low and high hertz
    std::vector<uint32_t> pixels_;
};

// `seconds` of signal, whose columns `levels` holds.
Image renderSpectrogram(const SpectrogramLevels& levels, double seconds, int32_t sampleRate,
                        const SpectrogramPicture& picture);

} // namespace kerrow::pictures
