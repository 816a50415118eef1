// kerrow plot OUT.png: the curve as the audio side applies it, for a check at a glance.

#include "host/chain/module_rack.h"
#include "host/cli/commands.h"
#include "host/core/option_checks.h"
#include "host/pictures/cairo_drawing.h"
#include "host/pictures/plot_picture.h"
#include "host/pictures/png_file.h"
#include "host/program/curve_options.h"
#include "host/program/library_option.h"
#include "shaper/curve_text.h"

#include <memory>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// A sample of 1.0 stands for 10 V.
constexpr double kVoltsPerSample = 10.0;
// One volt past the curve's -5..+5 V on either side, so that the flat ends show in the plot.
constexpr double kRampVolts = 6.0;
constexpr int32_t kRampSamples = 2401; // every 5 mV, both ends included
constexpr int32_t kSampleRate = 48000;

struct PlotOptions {
    std::string out;
    program::CurveOptions curve;
    std::string library;
};

std::vector<pictures::VoltPoint> rampThroughModule(const PlotOptions& options,
                                                   const std::string& curveText) {
    std::vector<std::vector<float>> signal(1, std::vector<float>(kRampSamples));
    std::vector<pictures::VoltPoint> response(kRampSamples);
    for (int32_t i = 0; i < kRampSamples; ++i) {
        // Computed from the index rather than summed up, so that no error builds: i = 0 gives -6
        // V, 1200 gives 0 V and 2400 gives +6 V.
        const double volts = -kRampVolts + 2.0 * kRampVolts * i / (kRampSamples - 1);
        signal[0][i] = static_cast<float>(volts / kVoltsPerSample);
        // Taken back from the float, so that the plotted input is what the module was given and
        // not the value before rounding.
        response[i].input = signal[0][i] * kVoltsPerSample;
    }
    // One channel, with the block as long as the ramp, so that a single process() call takes all
    // of it.
    chain::ModuleRack rack({options.library, 1, kSampleRate, kRampSamples, curveText});
    rack.start();
    // process() takes one pointer per channel; with one channel, the address of this pointer
    // serves as the whole array.
    float* const ramp = signal[0].data();
    rack.process(std::span<float* const>(&ramp, 1), kRampSamples);
    rack.stop();
    for (int32_t i = 0; i < kRampSamples; ++i) {
        // process() works in place: the ramp's samples are the module's output by now, which is
        // why the inputs were stored before it ran.
        response[i].output = signal[0][i] * kVoltsPerSample;
    }
    return response;
}

// The points as the module's table build reads them: from eleven points at (0, 0).
std::vector<pictures::VoltPoint> pointsInVolts(const std::string& curveText) {
    Curve points{};
    parseCurve(points, curveText);
    std::vector<pictures::VoltPoint> volts;
    for (const CurvePoint& point : points) {
        // Curve text counts 0 to 100 with y downwards, ten units to the volt: (0, 100) becomes (-5
        // V, -5 V), (50, 50) becomes (0, 0) and (100, 0) becomes (+5 V, +5 V).
        volts.push_back({point.x / 10.0 - 5.0, 5.0 - point.y / 10.0});
    }
    return volts;
}

std::string titleOf(const program::CurveOptions& curve) {
    return curve.preset.empty() ? "Kerrow transfer curve"
                                : "Kerrow transfer curve: " + curve.preset;
}

void plot(const PlotOptions& options, const program::ProgramOptions& program) {
    // A wrong extension is refused here, before the curve is resolved and the library loaded;
    // writePng() would find it only at the end.
    pictures::checkPngName(options.out);
    const std::string curveText = options.curve.resolve(program);
    const pictures::PlotData data{titleOf(options.curve), rampThroughModule(options, curveText),
                                  pointsInVolts(curveText)};
    const pictures::Image picture = pictures::renderPlot(data);
    pictures::releaseDrawingCaches();
    pictures::writePng(options.out, picture, 1, !program.noClobber);
}

} // namespace

extensions::Command addPlotCommand(CLI::App& program) {
    // Shared with the callback below, because the parser fills these fields and the command runs
    // after this function has returned.
    auto options = std::make_shared<PlotOptions>();
    CLI::App* command = program.add_subcommand(
        "plot", "Plot output against input in volts: a ramp over -6..+6 V through the module");
    command->add_option("OUT.png", options->out, "picture to write")
        ->required()
        ->check(host::fileName());
    options->curve.addTo(*command);
    program::addLibraryOption(*command, options->library);
    return {command, [options](const program::ProgramOptions& given) { plot(*options, given); }};
}

} // namespace kerrow::cli
