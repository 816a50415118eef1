// kerrow harmonics: what a curve does to a sine, harmonic by harmonic.

#include "host/analysis/harmonics_run.h"
#include "host/chain/oversampler.h"
#include "host/cli/commands.h"
#include "host/core/option_checks.h"
#include "host/pictures/cairo_drawing.h"
#include "host/pictures/harmonics_chart.h"
#include "host/pictures/png_file.h"
#include "host/program/curve_options.h"
#include "host/program/library_option.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace kerrow::cli {

namespace {

// The report's amplitudes are in samples; this turns them into volts for printing, so 0.5 is shown
// as 5 V.
constexpr double kVoltsPerSample = 10.0;

// The request is filled in two stages: the parser sets its numbers, and harmonics adds the curve
// text later.
struct HarmonicsOptions {
    analysis::HarmonicsRequest request;
    program::CurveOptions curve;
    bool json = false;
    std::string png;
};

// Builds a string with snprintf. The values pass through C varargs, so each must match its
// conversion exactly; text beyond 255 characters is cut off.
std::string formatted(const char* format, auto... values) {
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

// The frame is windowed when the sine does not fit it in whole periods; only the unwindowed form
// has a count of periods to show.
std::string describeFrame(const analysis::AnalysisFrame& frame) {
    return frame.windowed()
               ? formatted("%zu samples under a 4-term Blackman-Harris window (no whole number "
                           "of periods fits)",
                           frame.length)
               : formatted("%zu samples, %lld whole periods, no window", frame.length,
                           static_cast<long long>(frame.periods));
}

double percent(double ratio) {
    return 100.0 * ratio;
}

// The heading and the rows share their column widths by hand, so a change to one format string has
// to be made in the others too.
void printTable(std::ostream& out, const analysis::HarmonicsRequest& request,
                const analysis::HarmonicReport& report) {
    out << formatted("%g Hz at %g V peak, %d Hz", request.frequency, request.volts,
                     request.sampleRate)
        << describeMode(request) << "\nanalysis: " << describeFrame(report.frame) << "\n\n"
        << "harmonic  frequency (Hz)  level (dBc)  amplitude (V)  phase (deg)\n";
    // DC has no harmonic number or phase, so text stands in those columns, at the same widths as
    // the numbers below.
    out << formatted("%8s  %14.1f  %11.2f  %13.6f  %11s\n", "DC", 0.0, report.dc.dBc,
                     report.dc.amplitude * kVoltsPerSample, "-");
    for (const analysis::Component& c : report.harmonics) {
        // A harmonic above half the rate has no level of its own to show. Its row stays, with its
        // frequency, so the numbering has no gaps.
        if (c.measured) {
            // No "-0.0" for a phase a hair below zero.
            const double phase = std::abs(c.phaseDegrees) < 0.05 ? 0.0 : c.phaseDegrees;
            out << formatted("%8d  %14.1f  %11.2f  %13.6f  %11.1f\n", c.number, c.frequency, c.dBc,
                             c.amplitude * kVoltsPerSample, phase);
        } else {
            out << formatted("%8d  %14.1f  %s\n", c.number, c.frequency,
                             "  above half the rate: folds back among the aliases");
        }
    }
    // The two distortion figures are ratios, so 0.01 prints as 1 %. The alias figure is already a
    // power, which is why it takes 10 * log10: 0.000001 gives -60 dBc. A power of zero gives -inf
    // here, which the table prints as it is.
    out << '\n'
        << formatted("THD    %10.4f %%  %8.2f dB  (harmonics 2 to 20)\n", percent(report.thd),
                     analysis::toDecibels(report.thd))
        << formatted("THD+N  %10.4f %%  %8.2f dB  (all but DC and the fundamental)\n",
                     percent(report.thdPlusNoise), analysis::toDecibels(report.thdPlusNoise))
        << formatted("aliases         %8.2f dBc  (power more than %g Hz from every "
                     "harmonic)\n",
                     10.0 * std::log10(report.aliasPower), analysis::kAliasGuardHertz);
}

// Levels below any float's reach are written as null rather than as -inf, which JSON lacks.
nlohmann::json decibels(double value) {
    // The test also turns NaN into null, another value JSON has no way to write.
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Gives the same figures as printTable, unrounded, along with the settings and the curve's name.
void printJson(std::ostream& stream, const analysis::HarmonicsRequest& request,
               const std::string& curveName, const analysis::HarmonicReport& report) {
    nlohmann::json harmonics = nlohmann::json::array();
    for (const analysis::Component& c : report.harmonics) {
        // The library reads a list of pairs that each begin with a string as an object, so this is
        // one object with three keys.
        nlohmann::json entry{
            {"number", c.number}, {"frequency", c.frequency}, {"measured", c.measured}};
        // Unmeasured harmonics lack these three keys altogether, so a reader has to look at
        // "measured" before asking for a level.
        if (c.measured) {
            entry["dBc"] = decibels(c.dBc);
            entry["volts"] = c.amplitude * kVoltsPerSample;
            entry["phaseDegrees"] = c.phaseDegrees;
        }
        harmonics.push_back(entry);
    }
    // The doubled braces matter: {{"dBc", x}} is an object with one key, while {"dBc", x} alone
    // would be an array of two values. wholePeriods is null under a window, where no whole number
    // of periods fits.
    const nlohmann::json out{
        {"frequency", request.frequency},
        {"volts", request.volts},
        {"sampleRate", request.sampleRate},
        {"oversample", request.oversample},
        {"antialias", request.antialias},
        {"curve", curveName},
        {"analysis",
         {{"samples", report.frame.length},
          {"wholePeriods", report.frame.windowed() ? nlohmann::json(nullptr)
                                                   : nlohmann::json(report.frame.periods)},
          {"window", report.frame.windowed() ? "blackman-harris-4" : "none"}}},
        {"dc",
         {{"volts", report.dc.amplitude * kVoltsPerSample}, {"dBc", decibels(report.dc.dBc)}}},
        {"harmonics", harmonics},
        {"thd",
         {{"percent", percent(report.thd)}, {"dB", decibels(analysis::toDecibels(report.thd))}}},
        {"thdPlusNoise",
         {{"percent", percent(report.thdPlusNoise)},
          {"dB", decibels(analysis::toDecibels(report.thdPlusNoise))}}},
        {"aliases", {{"dBc", decibels(10.0 * std::log10(report.aliasPower))}}},
    };
    stream << out.dump(2) << '\n';
}

// Checks the request and the picture's name, measures once, then feeds the same report to the text
// and the chart, so the two cannot disagree. The options are not const because the resolved curve
// text is stored in the request.
void harmonics(HarmonicsOptions& options, const program::ProgramOptions& program) {
    analysis::checkHarmonicsRequest(options.request);
    if (!options.png.empty()) {
        pictures::checkPngName(options.png);
    }
    // measureHarmonics takes its curve from the request, so this has to come first.
    options.request.curveText = options.curve.resolve(program);
    const analysis::HarmonicReport report = analysis::measureHarmonics(options.request);
    // Only a preset has a name to show; a curve given any other way is called "custom".
    const std::string curveName = options.curve.preset.empty() ? "custom" : options.curve.preset;
    // Standard output that carries the picture carries nothing else.
    std::ostream& out = options.png == "-" ? std::cerr : std::cout;
    if (options.json) {
        printJson(out, options.request, curveName, report);
    } else {
        printTable(out, options.request, report);
    }
    // The figures have already gone to their stream by now, so a failure to draw or write the
    // chart does not lose them.
    if (!options.png.empty()) {
        const pictures::Image chart =
            pictures::renderHarmonicsChart({curveName, options.request, report});
        // The chart is finished and nothing more is drawn after this; writing needs only the
        // image.
        pictures::releaseDrawingCaches();
        pictures::writePng(options.png, chart, 1, !program.noClobber);
    }
}

} // namespace

extensions::Command addHarmonicsCommand(CLI::App& program) {
    auto options = std::make_shared<HarmonicsOptions>();
    // A shorthand into the shared options. The parser keeps references to these fields, and the
    // lambda's copy of the pointer keeps them alive until the command runs.
    analysis::HarmonicsRequest& request = options->request;
    CLI::App* command = program.add_subcommand(
        "harmonics", "Run a sine through the module and list DC and harmonics 1 to 20 (level "
                     "and phase), THD, THD+N and the aliases");
    // This check sees one option at a time and cannot compare with --rate. Its upper end is half
    // of the highest rate allowed, 768000 / 2 = 384000.
    command
        ->add_option("--freq", request.frequency,
                     "frequency of the sine, in Hz, below half the rate")
        ->check(host::finiteIn(10.0, 384000.0))
        ->capture_default_str();
    command->add_option("--volts", request.volts, "peak of the sine, in volts")
        ->check(host::finiteIn(0.001, 100.0))
        ->capture_default_str();
    command->add_option("--rate", request.sampleRate, "sample rate, in Hz")
        ->check(host::wholeIn(8000, 768000))
        ->capture_default_str();
    // A membership test rather than a range, since values between these, such as 3, are not
    // accepted.
    command
        ->add_option("--oversample", request.oversample,
                     "run the module at N times the rate (1, 2, 4, 8 or 16)")
        ->check(CLI::IsMember({1, 2, 4, 8, 16}))
        ->capture_default_str();
    command->add_flag("--antialias", request.antialias,
                      "shape as `shape --antialias` does: second-order antiderivatives over "
                      "the module's table");
    options->curve.addTo(*command);
    command->add_flag("--json", options->json, "print the same as JSON, for scripts");
    command
        ->add_option("--png", options->png,
                     "also draw the harmonics and the aliases as a bar chart")
        ->check(host::fileName());
    program::addLibraryOption(*command, request.library);
    return {command,
            [options](const program::ProgramOptions& given) { harmonics(*options, given); }};
}

} // namespace kerrow::cli
