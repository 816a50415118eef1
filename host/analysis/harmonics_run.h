#pragma once
// A steady sine through the placed module (oversampled if asked) and the harmonics of what
// comes out: what `kerrow harmonics` prints and draws.

#include "host/analysis/harmonics.h"

#include <cstdint>
#include <string>

namespace kerrow::analysis {

struct HarmonicsRequest {
    double frequency = 1000.0;
    double volts = 5.0; // peak
    int32_t sampleRate = 48000;
    int32_t oversample = 1;
    bool antialias = false;
    std::string curveText;
    std::string library;
};

// The sine is (volts / 10) sin(2 pi f n / rate) from sample 0; a tenth of a second at either
// end lets the resamplers settle and is not analysed. Throws UsageError for a frequency the
// rate cannot carry, ProgramError for a library that cannot be used.
// What the options decide alone, before any work: a sine between 10 Hz and half the rate.
// Throws program::UsageError.
void checkHarmonicsRequest(const HarmonicsRequest& request);

analysis::HarmonicReport measureHarmonics(const HarmonicsRequest& request);
// ", oversampled 4x, anti-aliased", or less: what the titles add after the rate.
std::string describeMode(const HarmonicsRequest& request);

} // namespace kerrow::analysis
