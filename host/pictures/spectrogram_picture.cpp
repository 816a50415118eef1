/*
 * Colours a spectrogram column by column and draws it as a labelled picture. The constructor of
 * SpectrogramLevels gives each pixel row a band of frequencies, take() turns one spectrum into one
 * column of colours, and renderSpectrogram copies the finished pixels to a Cairo canvas and draws
 * axes, colour bar and title round them. The sample rate and SpectrogramPicture given to
 * renderSpectrogram must match those the levels were built with: both sides derive the frequency
 * axis and plot size from them, and a mismatch would put ticks beside the wrong rows. Columns not
 * taken stay 0, which is black.
 */
#include "host/pictures/spectrogram_picture.h"

#include "host/analysis/colour_map.h"
#include "host/pictures/cairo_drawing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace kerrow::pictures {

namespace {

constexpr double kLowestLogHertz = 20.0;
// Pixels round the plot. kRightMargin has to hold the bar itself, its labels and its upright
// title, since the picture's width adds just kBarGap to it: with a plot 800 wide the bar spans 900
// to 918 and the picture ends at 974.
constexpr double kLeft = 78.0;
constexpr double kTop = 44.0;
constexpr double kBarGap = 22.0;
constexpr double kBarWidth = 18.0;
constexpr double kRightMargin = 74.0;
constexpr double kBottomMargin = 58.0;

// Maps hertz to a height in the plot and back; the two methods are inverses, so ticks land on the
// rows whose bands hold them. With `log` set, `low` must be above 0.
struct FrequencyAxis {
    bool log;
    double low;
    double high;

    // 0 at the bottom, 1 at the top.
    double position(double hertz) const {
        // From 20 to 24000 Hz, 2000 Hz lies at log(100) / log(1200), about 0.65, on the log axis.
        return log ? std::log(hertz / low) / std::log(high / low) : (hertz - low) / (high - low);
    }
    double hertzAt(double position) const {
        return log ? low * std::pow(high / low, position) : low + position * (high - low);
    }
};

// A span of nothing (a file of no frames) gets a step all the same, so that no loop over
// the steps runs forever.
double roundStep(double span, double most) {
    if (!(span > 0.0) || !std::isfinite(span)) {
        return 1.0;
    }
    // Starts at the power of ten at or below the ideal step. For a span of 3 and at most 10 steps
    // the ideal is 0.3, so the decade is 0.1; 0.1 and 0.2 give 30 and 15 steps, and 0.5 gives 6
    // and is taken.
    double decade = std::pow(10.0, std::floor(std::log10(span / most)));
    for (;;) {
        for (const double multiple : {1.0, 2.0, 5.0}) {
            if (span / (multiple * decade) <= most) {
                return multiple * decade;
            }
        }
        // Reached when even five times the decade is too fine: a span of 7 with at most 10 steps
        // fails at 0.5 and gets 1.
        decade *= 10.0;
    }
}

std::string hertzLabel(double hertz) {
    return hertz >= 1000.0 ? numberLabel(hertz / 1000.0) + "k" : numberLabel(hertz);
}

std::vector<double> frequencyTicks(const FrequencyAxis& axis) {
    std::vector<double> ticks;
    if (axis.log) {
        // Begins at or below the axis, so the range test drops what falls outside: from 20 to
        // 24000 Hz the first decade is 10, where 10 is dropped and 20 and 50 are kept.
        for (double decade = std::pow(10.0, std::floor(std::log10(axis.low))); decade <= axis.high;
             decade *= 10.0) {
            for (const double multiple : {1.0, 2.0, 5.0}) {
                const double hertz = decade * multiple;
                if (hertz >= axis.low && hertz <= axis.high) {
                    ticks.push_back(hertz);
                }
            }
        }
    } else {
        const double step = roundStep(axis.high - axis.low, 10.0);
        // The small slack keeps the last tick when the repeated additions round to just above the
        // top.
        for (double hertz = 0.0; hertz <= axis.high + 1e-9; hertz += step) {
            ticks.push_back(hertz);
        }
    }
    return ticks;
}

// The level a pixel row shows: the loudest bin within the row's band, or where the band is
// narrower than a bin, the two nearest bins blended.
float rowLevel(std::span<const float> decibels, double binHertz, double lowHertz,
               double highHertz) {
    // Needs at least one bin, as bins - 1 is unsigned and would wrap.
    const size_t bins = decibels.size();
    const double lowBin = lowHertz / binHertz;
    const double highBin = highHertz / binHertz;
    // Bins whose centres lie inside the band. With bins 10 Hz apart, 95 to 125 Hz is 9.5 to 12.5
    // in bins, so bins 10 to 12 compete and a narrow peak is not averaged away.
    const auto first = static_cast<size_t>(std::ceil(lowBin));
    const auto last = std::min(bins - 1, static_cast<size_t>(std::floor(highBin)));
    if (first <= last) {
        return *std::max_element(decibels.begin() + static_cast<std::ptrdiff_t>(first),
                                 decibels.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    // No centre falls inside: 21 to 24 Hz has its middle at bin 2.25, giving three quarters of bin
    // 2 and one quarter of bin 3. The clamp keeps a row above the last bin on that bin.
    const double middle = std::min((lowBin + highBin) / 2.0, static_cast<double>(bins - 1));
    const auto below = static_cast<size_t>(std::floor(middle));
    const size_t above = std::min(below + 1, bins - 1);
    const double f = middle - static_cast<double>(below);
    return static_cast<float>((1.0 - f) * decibels[below] + f * decibels[above]);
}

void paintLevels(cairo_t* cr, const SpectrogramLevels& levels, const SpectrogramPicture& p) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.plotWidth, p.plotHeight);
    unsigned char* bytes = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t row = 0; row < p.plotHeight; ++row) {
        const auto pixels = levels.row(row);
        // The levels' 0x00RRGGBB words are already in the layout of CAIRO_FORMAT_RGB24. Rows are
        // placed by Cairo's stride, which counts bytes, not pixels.
        std::copy(pixels.begin(), pixels.end(), reinterpret_cast<uint32_t*>(bytes + row * stride));
    }
    // Cairo has to be told of pixels written behind its back before it uses the surface as a
    // source.
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, kLeft, kTop);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
}

void drawAxes(cairo_t* cr, double seconds, const FrequencyAxis& axis, const SpectrogramPicture& p) {
    const double bottom = kTop + p.plotHeight;
    setColour(cr, 0x303030);
    cairo_set_line_width(cr, 1.0);
    // A line one pixel wide centred on a half coordinate fills a single pixel column or row
    // instead of blurring over two; this puts the frame just outside the plot.
    cairo_rectangle(cr, kLeft - 0.5, kTop - 0.5, p.plotWidth + 1, p.plotHeight + 1);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12.0);
    const double timeStep = roundStep(seconds, 10.0);
    for (double t = 0.0; t <= seconds + 1e-9; t += timeStep) {
        // For 3 seconds over 800 pixels, t = 1.5 gives 78 + 400, drawn at 478.5.
        const double x = std::round(kLeft + t / seconds * p.plotWidth) + 0.5;
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, bottom + 5);
        cairo_stroke(cr);
        drawText(cr, numberLabel(t), x, bottom + 8, 0.5, 0.0);
    }
    for (const double hertz : frequencyTicks(axis)) {
        const double y = std::round(bottom - axis.position(hertz) * p.plotHeight) + 0.5;
        cairo_move_to(cr, kLeft - 5, y);
        cairo_line_to(cr, kLeft, y);
        cairo_stroke(cr);
        drawText(cr, hertzLabel(hertz), kLeft - 8, y, 1.0, 0.5);
    }
    cairo_set_font_size(cr, 14.0);
    drawText(cr, "time (s)", kLeft + p.plotWidth / 2.0, bottom + 28, 0.5, 0.0);
    drawUprightText(cr, axis.log ? "frequency (Hz, log)" : "frequency (Hz)", kLeft - 56,
                    kTop + p.plotHeight / 2.0);
}

void drawColourBar(cairo_t* cr, const SpectrogramPicture& p) {
    const double x = kLeft + p.plotWidth + kBarGap;
    for (int32_t row = 0; row < p.plotHeight; ++row) {
        // Sampled at the row's middle, on the scale take() uses: 1 is 0 dBFS at the top, 0 is
        // -rangeDb at the bottom.
        setColour(cr, analysis::levelColour(1.0 - (row + 0.5) / p.plotHeight));
        cairo_rectangle(cr, x, kTop + row, kBarWidth, 1.0);
        cairo_fill(cr);
    }
    setColour(cr, 0x303030);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, x - 0.5, kTop - 0.5, kBarWidth + 1, p.plotHeight + 1);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12.0);
    const double step = roundStep(p.rangeDb, 8.0);
    // Counts downwards from 0: a range of 120 gets a step of 20, and -60 lies halfway down the
    // bar.
    for (double db = 0.0; db >= -p.rangeDb - 1e-9; db -= step) {
        const double y = std::round(kTop + -db / p.rangeDb * p.plotHeight) + 0.5;
        cairo_move_to(cr, x + kBarWidth, y);
        cairo_line_to(cr, x + kBarWidth + 4, y);
        cairo_stroke(cr);
        drawText(cr, numberLabel(db), x + kBarWidth + 7, y, 0.0, 0.5);
    }
    cairo_set_font_size(cr, 14.0);
    drawUprightText(cr, "level (dBFS)", x + kBarWidth + 44, kTop + p.plotHeight / 2.0);
}

FrequencyAxis frequencyAxis(int32_t sampleRate, const SpectrogramPicture& picture) {
    const double nyquist = sampleRate / 2.0;
    // A rate so low that 20 Hz is near or beyond half of it gets two decades below that.
    const double lowest = nyquist > 10.0 * kLowestLogHertz ? kLowestLogHertz : nyquist / 100.0;
    // A linear axis can start at 0 Hz, but a log one divides by `low`. At a rate of 300 the log
    // axis runs from 1.5 to 150 Hz.
    return {picture.logFrequency, picture.logFrequency ? lowest : 0.0, nyquist};
}

} // namespace

SpectrogramLevels::SpectrogramLevels(int32_t sampleRate, double binHertz,
                                     const SpectrogramPicture& picture)
    : width_(static_cast<size_t>(picture.plotWidth)), binHertz_(binHertz),
      rangeDb_(picture.rangeDb), pixels_(width_ * static_cast<size_t>(picture.plotHeight)) {
    const FrequencyAxis axis = frequencyAxis(sampleRate, picture);
    for (int32_t row = 0; row < picture.plotHeight; ++row) {
        // Row 0 ends at half the sample rate and the last row begins at the axis's low end. A
        // row's bottom and the next row's top come from the same expression, so the bands meet
        // without gaps.
        const double top = axis.hertzAt(1.0 - static_cast<double>(row) / picture.plotHeight);
        const double bottom = axis.hertzAt(1.0 - static_cast<double>(row + 1) / picture.plotHeight);
        bands_.push_back({bottom, top});
    }
}

void SpectrogramLevels::take(size_t column, std::span<const float> decibels) {
    for (size_t row = 0; row < bands_.size(); ++row) {
        const float db = rowLevel(decibels, binHertz_, bands_[row].first, bands_[row].second);
        // With a range of 120, -60 dB becomes 0.5. Pixels are stored row by row, so a column at or
        // past width_ would land in a later row.
        pixels_[row * width_ + column] = analysis::levelColour(1.0 + db / rangeDb_);
    }
}

std::span<const uint32_t> SpectrogramLevels::row(int32_t row) const {
    // A view into pixels_, good for as long as this object lives.
    return std::span(pixels_).subspan(static_cast<size_t>(row) * width_, width_);
}

Image renderSpectrogram(const SpectrogramLevels& levels, double seconds, int32_t sampleRate,
                        const SpectrogramPicture& picture) {
    const auto width = static_cast<int32_t>(kLeft + picture.plotWidth + kRightMargin + kBarGap);
    const auto height = static_cast<int32_t>(kTop + picture.plotHeight + kBottomMargin);
    const CairoCanvas canvas(width, height);
    cairo_t* cr = canvas.context();
    paintLevels(cr, levels, picture);
    drawAxes(cr, seconds, frequencyAxis(sampleRate, picture), picture);
    drawColourBar(cr, picture);
    // Chosen after the axes and the bar are drawn, so that the bold face affects the title alone.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 14.0);
    setColour(cr, 0x303030);
    drawText(cr, picture.title, kLeft + picture.plotWidth / 2.0, kTop - 14, 0.5, 1.0);
    return canvas.image();
}

} // namespace kerrow::pictures
