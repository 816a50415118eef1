/*
 * Declares the options of the play command and turns their parsed values into a PlayPlan: view
 * size, curve text, and the samples to loop with their rate. addTo binds options to the members of
 * PlayOptions, and planPlay reads those members after parsing, doing the checks that need more
 * than one option or the file itself.
 */
#include "host/play/play_options.h"

#include "host/core/option_checks.h"
#include "host/play/signal_loop.h"
#include "host/program/program_error.h"
#include "host/program/view_geometry.h"

#include <map>

namespace kerrow::play {

namespace {

// A sample of 1.0 stands for 10 V.
constexpr double kVoltsPerSample = 10.0;

// Serves both as the list of accepted names and as the lookup in planPlay, so a name that passed
// the option's check is found there.
const std::map<std::string, LoopSignal> kSignals{{"sine", LoopSignal::Sine},
                                                 {"sweep", LoopSignal::Sweep},
                                                 {"chord", LoopSignal::Chord},
                                                 {"noise", LoopSignal::Noise}};

} // namespace

// The parser keeps references to these members and writes to them when it parses, so this object
// must stay in place until then.
void PlayOptions::addTo(CLI::App& command, const std::string& defaultLibrary) {
    curve.addTo(command);
    // Set before the option is declared, because capture_default_str records the value the member
    // has at that moment for the help text.
    library = defaultLibrary;
    command.add_option("--library", library, "library to load")->capture_default_str();
    command.add_option("--size", size, "the view the host gives the editor, WxH pixels")
        ->capture_default_str();
    command.add_option("--signal", signal, "test signal to shape")
        ->check(CLI::IsMember(kSignals))
        ->capture_default_str();
    command.add_option("--freq", frequency, "the sine's frequency in Hz")
        ->check(host::finiteIn(1.0, 20000.0))
        ->capture_default_str();
    command
        .add_option("--peak", peakVolts,
                    "peak level in volts; 5 V (a sample of 0.5) spans the whole curve")
        ->check(host::finiteIn(0.0, 10.0))
        ->capture_default_str();
    command.add_option("--input", input, "audio file to shape instead, looped")
        ->check(CLI::ExistingFile);
    command.add_option("--record", record, "write what was played to this WAV file")
        ->check(host::fileName());
    command.add_flag("--print-curve", printCurve, "print the final curve text on stdout");
    command.add_flag("-q,--quiet", quiet, "say nothing but the view's place on the screen");
    command.add_flag("--antialias", antialias,
                     "shape as `shape --antialias` does, from the module's table, one sample "
                     "later");
    command.add_flag("--trace", trace,
                     "report every mouse message the editor gets and every curve the audio "
                     "side applies, on stderr");
}

PlayPlan planPlay(const PlayOptions& options) {
    PlayPlan plan;
    const program::ViewGeometry size = program::parseViewGeometry(options.size);
    plan.view = {size.width, size.height};
    plan.curveText = options.curve.resolve(
        {.verbosity = options.quiet ? program::Verbosity::Quiet : program::Verbosity::Normal});
    if (!options.input.empty()) {
        // Asked before the file is read and before PlayRun opens its recorder, while the input is
        // still untouched.
        if (!options.record.empty() && recordsOver(options.record, options.input)) {
            throw program::UsageError("--record '" + options.record + "' is the --input '" +
                                      options.input + "' itself: recording would lose it");
        }
        plan.loop = readLoopFile(options.input, plan.sampleRate);
        if (plan.loop.empty()) {
            throw program::ProgramError("'" + options.input + "' holds no samples");
        }
        // The rate is known once the file has been read, so this test comes after loading. Both
        // limits are themselves accepted.
        if (plan.sampleRate < kLowestPlayRate || plan.sampleRate > kHighestPlayRate) {
            throw program::UsageError("cannot play '" + options.input + "' at its rate of " +
                                      std::to_string(plan.sampleRate) +
                                      " Hz: play paces rates from " +
                                      std::to_string(kLowestPlayRate) + " Hz to " +
                                      std::to_string(kHighestPlayRate) + " Hz");
        }
    } else {
        // Without an input file the plan keeps its default rate, kTestSignalRate, and the loop is
        // made for it. A peak of 5 V becomes a sample of 0.5. With --input, the signal, frequency
        // and peak options have no effect.
        plan.loop = makeSignalLoop(kSignals.at(options.signal), options.frequency,
                                   options.peakVolts / kVoltsPerSample, kTestSignalRate);
    }
    return plan;
}

} // namespace kerrow::play
