#pragma once
// The transfer curve as the audio side applies it, drawn with Cairo: output against input
// in volts, the +-5 V range the curve covers marked, and the curve's points on top.

#include "host/pictures/png_file.h"

#include <string>
#include <vector>

namespace kerrow::pictures {

struct VoltPoint {
    double input = 0.0;
    double output = 0.0;
};

struct PlotData {
    std::string title;
    std::vector<VoltPoint> response; // a ramp through the module, in input order
    std::vector<VoltPoint> points;   // the curve's points as the module reads them
};

inline constexpr int32_t kPlotWidth = 640;
inline constexpr int32_t kPlotHeight = 640;

// The input axis spans the ramp; the output axis spans at least -6..+6 V and grows to show
// every finite value.
Image renderPlot(const PlotData& data, int32_t width = kPlotWidth, int32_t height = kPlotHeight);

} // namespace kerrow::pictures
