/*
 * Draws a harmonic report as a fixed-size bar chart. The report sets the level at the bottom edge
 * and half the sample rate sets the right edge; both go into one Frame, which the drawing steps
 * share to turn hertz and dBc into pixels. Axes come first, then the bars over the grid, then the
 * legend over both, and the title last because it changes the font for good.
 */
#include "host/pictures/harmonics_chart.h"

#include "host/pictures/cairo_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kerrow::pictures {

namespace {

constexpr int32_t kWidth = 900;
constexpr int32_t kHeight = 520;
constexpr uint32_t kHarmonicColour = 0x1F5FBF;
constexpr uint32_t kAliasColour = 0xE8731A;
constexpr uint32_t kDcColour = 0x707070;
constexpr double kHeadroomDb = 8.0;

// The plotting area in pixels and the scales laid over it; the grid, the bars and their numbers
// all go through x() and y(), so they stay aligned.
struct Frame {
    double left, top, right, bottom;
    double hertz;   // right edge
    double floorDb; // bottom edge; the top is 0 dBc

    double x(double frequency) const { return left + frequency / hertz * (right - left); }
    // Room above 0 dBc for the fundamental's number.
    double y(double dBc) const {
        // Levels outside the scale are held at its edges. With a floor of -100 and the area from
        // 48 to 462, 0 dBc lies 8/108 of the way down, at about 78.7.
        return top + (kHeadroomDb - std::clamp(dBc, floorDb, kHeadroomDb)) /
                         (kHeadroomDb - floorDb) * (bottom - top);
    }
};

// Picks the first step that divides the span into at most 12 parts: for 24 kHz, 0.5 gives 48 and 1
// gives 24, so 2 is taken. Spans above 1200 kHz get 200.
double kilohertzStep(double kilohertz) {
    for (const double step : {0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0}) {
        if (kilohertz / step <= 12.0) {
            return step;
        }
    }
    return 200.0;
}

// 20 dB below the quietest harmonic, in steps of 20, within -60..-160.
double floorFor(const analysis::HarmonicReport& report) {
    // Starting at 0 means a report with no measured, finite harmonic ends at the -60 limit.
    double quietest = 0.0;
    for (const analysis::Component& c : report.harmonics) {
        if (c.measured && std::isfinite(c.dBc)) {
            quietest = std::min(quietest, c.dBc);
        }
    }
    // A quietest harmonic of -47 is rounded down to -60 and lowered by 20, giving a floor of -80.
    return std::clamp(std::floor(quietest / 20.0) * 20.0 - 20.0, -160.0, -60.0);
}

void drawAxes(cairo_t* cr, const Frame& f) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_font_size(cr, 12.0);
    const double kilohertz = f.hertz / 1000.0;
    const double step = kilohertzStep(kilohertz);
    // The small tolerance keeps a line that falls on the right edge from being lost to rounding.
    for (double k = 0.0; k <= kilohertz + 1e-9; k += step) {
        // Half a pixel puts a one-pixel line on a pixel's centre, so it is not smeared over two
        // columns.
        const double x = std::round(f.x(k * 1000.0)) + 0.5;
        setColour(cr, 0xE4E4E4);
        cairo_move_to(cr, x, f.top);
        cairo_line_to(cr, x, f.bottom);
        cairo_stroke(cr);
        setColour(cr, 0x303030);
        drawText(cr, numberLabel(k), x, f.bottom + 6, 0.5, 0.0);
    }
    for (double db = 0.0; db >= f.floorDb - 1e-9; db -= 20.0) {
        const double y = std::round(f.y(db)) + 0.5;
        setColour(cr, 0xE4E4E4);
        cairo_move_to(cr, f.left, y);
        cairo_line_to(cr, f.right, y);
        cairo_stroke(cr);
        setColour(cr, 0x303030);
        drawText(cr, numberLabel(db), f.left - 6, y, 1.0, 0.5);
    }
    // The border takes the dark colour left by the last label; the loop above runs at least once,
    // as the floor is below 0.
    cairo_rectangle(cr, f.left + 0.5, f.top + 0.5, f.right - f.left - 1, f.bottom - f.top - 1);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14.0);
    drawText(cr, "frequency (kHz)", (f.left + f.right) / 2, f.bottom + 26, 0.5, 0.0);
    drawUprightText(cr, "level (dBc, relative to the fundamental)", f.left - 48,
                    (f.top + f.bottom) / 2);
}

void drawBar(cairo_t* cr, const Frame& f, double hertz, double dBc, double width) {
    // A silent component can be minus infinity in decibels, and a level at or below the floor has
    // no height to draw.
    if (!std::isfinite(dBc) || dBc <= f.floorDb) {
        return;
    }
    // On whole pixels, so that each bar shows its colour unblended.
    const double left = std::round(f.x(hertz) - width / 2);
    const double top = std::round(f.y(dBc));
    cairo_rectangle(cr, left, top, width, f.bottom - top);
    cairo_fill(cr);
}

void drawBars(cairo_t* cr, const Frame& f, const analysis::HarmonicReport& report) {
    cairo_save(cr);
    // Bars are centred on their frequency, so those at the edges would spill out of the area. The
    // bar at 0 Hz is 6 wide and shows its right half. The restore at the end lifts the clip for
    // the legend and title.
    cairo_rectangle(cr, f.left, f.top, f.right - f.left, f.bottom - f.top);
    cairo_clip(cr);
    // Aliases are painted first so that a harmonic's wider bar stays visible where they meet.
    setColour(cr, kAliasColour);
    for (const analysis::SpectrumBin& bin : report.aliasBins) {
        drawBar(cr, f, bin.frequency, bin.dBc, 2.0);
    }
    setColour(cr, kDcColour);
    drawBar(cr, f, 0.0, report.dc.dBc, 6.0);
    cairo_set_font_size(cr, 10.0);
    for (const analysis::Component& c : report.harmonics) {
        if (!c.measured) {
            continue;
        }
        setColour(cr, kHarmonicColour);
        drawBar(cr, f, c.frequency, c.dBc, 6.0);
        if (std::isfinite(c.dBc) && c.dBc > f.floorDb) {
            setColour(cr, 0x303030);
            // The number's lower edge sits 3 pixels above the bar; for a bar at 0 dBc it uses the
            // headroom above.
            drawText(cr, std::to_string(c.number), f.x(c.frequency), f.y(c.dBc) - 3, 0.5, 1.0);
        }
    }
    cairo_restore(cr);
}

void drawLegend(cairo_t* cr, const Frame& f, const analysis::HarmonicReport& report) {
    const double x = f.right - 250;
    const double y = f.top + 12;
    // A white panel hides the grid and bars beneath, so the legend stays readable.
    setColour(cr, 0xFFFFFF);
    cairo_rectangle(cr, x - 10, y - 6, 250, 78);
    cairo_fill(cr);
    cairo_set_font_size(cr, 12.0);
    // Rows are 18 pixels apart; the label is centred on the middle of its 10-pixel swatch, hence
    // the 5.
    const auto entry = [&](double row, uint32_t colour, const std::string& label) {
        setColour(cr, colour);
        cairo_rectangle(cr, x, y + row * 18, 14, 10);
        cairo_fill(cr);
        setColour(cr, 0x303030);
        drawText(cr, label, x + 22, y + row * 18 + 5, 0.0, 0.5);
    };
    entry(0, kHarmonicColour, "harmonic (numbered)");
    entry(1, kAliasColour, "alias: on no harmonic");
    entry(2, kDcColour, "DC");
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "THD %.2f dB   THD+N %.2f dB",
                  analysis::toDecibels(report.thd), analysis::toDecibels(report.thdPlusNoise));
    setColour(cr, 0x303030);
    // 54 is three rows of 18, so the totals take the fourth row, with no swatch.
    drawText(cr, text.data(), x, y + 54 + 5, 0.0, 0.5);
}

} // namespace

Image renderHarmonicsChart(const HarmonicsChartData& data) {
    const CairoCanvas canvas(kWidth, kHeight);
    cairo_t* cr = canvas.context();
    // The margins leave room for the labels outside the area, and the right edge is half the rate:
    // 24000 Hz at 48000.
    const Frame frame{78.0,
                      48.0,
                      kWidth - 24.0,
                      kHeight - 58.0,
                      data.request.sampleRate / 2.0,
                      floorFor(data.report)};
    drawAxes(cr, frame);
    drawBars(cr, frame, data.report);
    drawLegend(cr, frame, data.report);

    std::array<char, 200> title{};
    // A title longer than 199 bytes is cut short, not overrun.
    std::snprintf(title.data(), title.size(), "Harmonics of %s: %g Hz sine at %g V, %d Hz%s",
                  data.curveName.c_str(), data.request.frequency, data.request.volts,
                  data.request.sampleRate, describeMode(data.request).c_str());
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 14.0);
    setColour(cr, 0x303030);
    drawText(cr, title.data(), (frame.left + frame.right) / 2, frame.top - 14, 0.5, 1.0);
    return canvas.image();
}

} // namespace kerrow::pictures
