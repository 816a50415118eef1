#pragma once
// A spectrogram as a picture: time across, frequency up (log or linear), level in dB of full
// scale on the perceptual colour map, with labelled axes and a colour bar.

#include "host/analysis/spectrogram.h"
#include "host/pictures/png_file.h"

#include <string>

namespace kerrow::pictures {

struct SpectrogramPicture {
    std::string title;
    bool logFrequency = true;
    double rangeDb = 120.0; // the colours span -rangeDb..0 dBFS
    int32_t plotWidth = 800;
    int32_t plotHeight = 480;
};

// The spectrogram must have plotWidth columns.
Image renderSpectrogram(const analysis::Spectrogram& spectrogram, int32_t sampleRate,
                        const SpectrogramPicture& picture);

} // namespace kerrow::pictures
