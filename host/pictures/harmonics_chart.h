#pragma once
// The harmonics as a bar chart: level in dBc against frequency up to half the rate, each
// harmonic a numbered bar, the bins on no harmonic (aliases) as thin bars of another colour.

#include "host/analysis/harmonics_run.h"
#include "host/pictures/png_file.h"

#include <string>

namespace kerrow::pictures {

struct HarmonicsChartData {
    std::string curveName;
    analysis::HarmonicsRequest request;
    analysis::HarmonicReport report;
};

// Throws ProgramError when Cairo cannot draw.
Image renderHarmonicsChart(const HarmonicsChartData& data);

} // namespace kerrow::pictures
