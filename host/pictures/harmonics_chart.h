#pragma once
// The harmonics as a bar chart: level in dBc against frequency up to half the rate, each
// harmonic a numbered bar, the bins on no harmonic (aliases) as thin bars of another colour.

#include "host/analysis/harmonics_run.h"
#include "host/pictures/png_file.h"

#include <string>

namespace kerrow::cli {

struct HarmonicsChartData {
    std::string curveName;
    HarmonicsRequest request;
    analysis::HarmonicReport report;
};

// Throws CliError when Cairo cannot draw.
Image renderHarmonicsChart(const HarmonicsChartData& data);

} // namespace kerrow::cli
