/*
 * Draws a measured response and a curve's points as output against input in volts. The data first
 * settles both ranges, each range gives a tick step and is rounded out to whole steps, and the
 * resulting Axes turns volts into pixels for every drawing step. Everything inside the frame is
 * painted under a clip from background to foreground; the border, numbers and titles follow once
 * the clip is lifted. Colour, line width, dash and font live in the shared context, so each step
 * sets what it needs.
 */
#include "host/pictures/plot_picture.h"

#include "host/pictures/cairo_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kerrow::pictures {

namespace {

struct Range {
    double low;
    double high;

    // Widens the range, never narrows it, so the starting values must already belong to the range.
    // Infinities and NaN are skipped, as one would ruin the scale.
    void include(double value) {
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
};

// A round step (1, 2 or 5 times a power of ten) that puts at most about a dozen ticks on
// the range.
double tickStep(const Range& range) {
    // The span must be above zero, as its logarithm picks the starting decade. A span of 20 starts
    // at decade 1: step 1 would give 20 parts, step 2 gives 10 and is taken.
    const double span = range.high - range.low;
    double decade = std::pow(10.0, std::floor(std::log10(span / 12.0)));
    for (;;) {
        for (const double multiple : {1.0, 2.0, 5.0}) {
            if (span / (multiple * decade) <= 12.0) {
                return multiple * decade;
            }
        }
        // None of the three multiples was coarse enough. A span of 84 starts at decade 1, where
        // even step 5 gives 16.8 parts; the next decade's 10 gives 8.4.
        decade *= 10.0;
    }
}

// Moves both ends outwards to multiples of the step, so ticks counted from the low end land on
// round values and on zero: -5.3 to 14.7 with step 2 becomes -6 to 16.
Range roundedOut(Range range, double step) {
    return {std::floor(range.low / step) * step, std::ceil(range.high / step) * step};
}

// Volts to device pixels inside the plotting frame.
struct Axes {
    double left, top, right, bottom;
    Range x, y;

    double px(double volts) const {
        return left + (volts - x.low) / (x.high - x.low) * (right - left);
    }
    // Measured up from the bottom edge, because pixel rows count downwards while volts count
    // upwards.
    double py(double volts) const {
        return bottom - (volts - y.low) / (y.high - y.low) * (bottom - top);
    }
};

void drawGrid(cairo_t* cr, const Axes& axes, double xStep, double yStep) {
    cairo_set_line_width(cr, 1.0);
    setColour(cr, 0xE4E4E4);
    // Repeated adding gathers rounding error; half a step of slack keeps the last line without
    // letting in another.
    for (double v = axes.x.low; v <= axes.x.high + xStep / 2; v += xStep) {
        const double x = std::round(axes.px(v)) + 0.5;
        cairo_move_to(cr, x, axes.top);
        cairo_line_to(cr, x, axes.bottom);
    }
    for (double v = axes.y.low; v <= axes.y.high + yStep / 2; v += yStep) {
        const double y = std::round(axes.py(v)) + 0.5;
        cairo_move_to(cr, axes.left, y);
        cairo_line_to(cr, axes.right, y);
    }
    // The lines were gathered into one path and are drawn together; stroking also empties the path
    // for the zero axes.
    cairo_stroke(cr);

    // The zero axes.
    setColour(cr, 0x9A9A9A);
    // When a range does not reach 0 V, its zero line falls outside the frame and the caller's clip
    // removes it.
    cairo_move_to(cr, std::round(axes.px(0)) + 0.5, axes.top);
    cairo_line_to(cr, std::round(axes.px(0)) + 0.5, axes.bottom);
    cairo_move_to(cr, axes.left, std::round(axes.py(0)) + 0.5);
    cairo_line_to(cr, axes.right, std::round(axes.py(0)) + 0.5);
    cairo_stroke(cr);
}

// The square the curve's points span: input and output -5..+5 V.
void shadeCurveRange(cairo_t* cr, const Axes& axes) {
    // py(5) is the upper edge: the higher voltage has the smaller pixel row, so the height y1 - y0
    // comes out positive.
    const double x0 = axes.px(-5), x1 = axes.px(5), y0 = axes.py(5), y1 = axes.py(-5);
    setColour(cr, 0xEEF3FA);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
}

void markCurveRange(cairo_t* cr, const Axes& axes) {
    const std::array<double, 2> dash{5.0, 4.0};
    // The dash pattern stays in the context until changed, so it is cleared after the stroke;
    // otherwise later solid lines would be dashed too.
    cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), 0.0);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, 0x5B7DB1);
    for (const double volts : {-5.0, 5.0}) {
        const double x = std::round(axes.px(volts)) + 0.5;
        const double y = std::round(axes.py(volts)) + 0.5;
        cairo_move_to(cr, x, axes.top);
        cairo_line_to(cr, x, axes.bottom);
        cairo_move_to(cr, axes.left, y);
        cairo_line_to(cr, axes.right, y);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);

    cairo_set_font_size(cr, 11.0);
    // Each label is set 3 pixels off its line: the input pair to the right of the upright lines,
    // the output pair above the level ones.
    drawText(cr, "+5 V", axes.px(5) + 3, axes.top + 3, 0.0, 0.0);
    drawText(cr, "-5 V", axes.px(-5) + 3, axes.top + 3, 0.0, 0.0);
    drawText(cr, "+5 V", axes.right - 3, axes.py(5) - 3, 1.0, 1.0);
    drawText(cr, "-5 V", axes.right - 3, axes.py(-5) - 3, 1.0, 1.0);
}

void drawIdentity(cairo_t* cr, const Axes& axes) {
    // Output equals input can be shown only where both ranges overlap: with inputs -10 to 10 and
    // outputs -6 to 6 the line runs from -6 to 6.
    const double from = std::max(axes.x.low, axes.y.low);
    const double to = std::min(axes.x.high, axes.y.high);
    const std::array<double, 2> dots{1.5, 3.0};
    cairo_set_dash(cr, dots.data(), static_cast<int>(dots.size()), 0.0);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, 0xB0B0B0);
    cairo_move_to(cr, axes.px(from), axes.py(from));
    cairo_line_to(cr, axes.px(to), axes.py(to));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void drawResponse(cairo_t* cr, const Axes& axes, const std::vector<VoltPoint>& response) {
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, 0x1F5FBF);
    // True while the path has a point to continue from; the first finite sample, and the first
    // after a gap, moves the pen without drawing.
    bool drawing = false;
    for (const VoltPoint& sample : response) {
        if (!std::isfinite(sample.output)) {
            drawing = false; // a gap, not a jump to the edge
            continue;
        }
        const double x = axes.px(sample.input), y = axes.py(sample.output);
        drawing ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
        drawing = true;
    }
    cairo_stroke(cr);
}

void drawPoints(cairo_t* cr, const Axes& axes, const std::vector<VoltPoint>& points) {
    cairo_set_line_width(cr, 1.5);
    for (const VoltPoint& point : points) {
        // Without a new sub-path, the arc would be joined to the previous circle by a straight
        // line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, axes.px(point.input), axes.py(point.output), 4.5, 0.0, 2.0 * M_PI);
    }
    setColour(cr, 0xF28C28);
    // The fill keeps the path so that the same circles can then be outlined.
    cairo_fill_preserve(cr);
    setColour(cr, 0x6B3300);
    cairo_stroke(cr);
}

void drawLabels(cairo_t* cr, const Axes& axes, double xStep, double yStep,
                const std::string& title) {
    setColour(cr, 0x303030);
    cairo_set_line_width(cr, 1.0);
    // Drawn after the clip is lifted; the half-pixel inset keeps the one-pixel border sharp and
    // within the frame.
    cairo_rectangle(cr, axes.left + 0.5, axes.top + 0.5, axes.right - axes.left - 1,
                    axes.bottom - axes.top - 1);
    cairo_stroke(cr);

    cairo_set_font_size(cr, 12.0);
    for (double v = axes.x.low; v <= axes.x.high + xStep / 2; v += xStep) {
        drawText(cr, numberLabel(v), axes.px(v), axes.bottom + 6, 0.5, 0.0);
    }
    for (double v = axes.y.low; v <= axes.y.high + yStep / 2; v += yStep) {
        drawText(cr, numberLabel(v), axes.left - 6, axes.py(v), 1.0, 0.5);
    }

    cairo_set_font_size(cr, 14.0);
    drawText(cr, "input (V)", (axes.left + axes.right) / 2, axes.bottom + 28, 0.5, 0.0);
    drawUprightText(cr, "output (V)", axes.left - 46, (axes.top + axes.bottom) / 2);

    // The bold face stays selected from here on, so the title comes after all the plain text.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    drawText(cr, title, (axes.left + axes.right) / 2, axes.top - 12, 0.5, 1.0);
}

} // namespace

Image renderPlot(const PlotData& data, int32_t width, int32_t height) {
    Range x{-6.0, 6.0};
    Range y{-6.0, 6.0};
    // With a ramp, the input range starts from its first sample instead of -6..+6, so a narrow
    // ramp fills the width. The output range keeps its default as a minimum.
    if (!data.response.empty()) {
        x = {data.response.front().input, data.response.front().input};
    }
    for (const VoltPoint& sample : data.response) {
        x.include(sample.input);
        y.include(sample.output);
    }
    // The points widen both ranges too, so those beyond the ramp still fall inside the frame.
    for (const VoltPoint& point : data.points) {
        x.include(point.input);
        y.include(point.output);
    }
    // The steps come from the ranges as measured; rounding out then uses the same steps as the
    // grid and the labels.
    const double xStep = tickStep(x);
    const double yStep = tickStep(y);
    const Axes axes{
        78.0, 44.0, width - 24.0, height - 62.0, roundedOut(x, xStep), roundedOut(y, yStep)};

    const CairoCanvas canvas(width, height);
    cairo_t* cr = canvas.context();

    cairo_save(cr);
    // Lines and circles that run past the frame are cut here, which the steps below rely on.
    cairo_rectangle(cr, axes.left, axes.top, axes.right - axes.left, axes.bottom - axes.top);
    cairo_clip(cr);
    // Painting order is stacking order: the shading must lie under the grid, and the points over
    // the response.
    shadeCurveRange(cr, axes);
    drawGrid(cr, axes, xStep, yStep);
    markCurveRange(cr, axes);
    drawIdentity(cr, axes);
    drawResponse(cr, axes, data.response);
    drawPoints(cr, axes, data.points);
    cairo_restore(cr);
    drawLabels(cr, axes, xStep, yStep, data.title);

    return canvas.image();
}

} // namespace kerrow::pictures
