// kerrow shape IN OUT, or kerrow shape -o DIR IN...: audio files through one placed module per
// channel.

#include "host/audio_files/pending_file.h"
#include "host/cli/commands.h"
#include "host/cli/shape_batch.h"
#include "host/cli/shape_file.h"
#include "host/core/option_checks.h"
#include "host/extensions/extension.h"
#include "host/program/curve_options.h"
#include "host/program/library_option.h"
#include "host/program/program_error.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kerrow::cli {

namespace {

// What the command line fills in. Positional arguments land by order alone: `shape -o d a b c`
// gives in = a, out = b and more = [c], and shape() then takes all three as inputs.
struct ShapeOptions {
    std::string in;
    std::string out;
    std::vector<std::string> more;
    bool nullOutput = false;
    std::string outputDir;
    int32_t jobs = 0;
    program::CurveOptions curve;
    // The options below leave its curveText alone; shape() fills it in from `curve`.
    ShapeSettings settings;
};

// A plain file, or a device that can seek back (a block device): not a pipe or a FIFO, which
// would give its bytes once or wait for a second writer.
bool readableTwice(const std::string& in) {
    // stat follows links, so a link to a plain file passes, while a name that cannot be looked up
    // is refused just as a pipe is.
    struct stat status {};
    return in != "-" && stat(in.c_str(), &status) == 0 &&
           (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

// An OUT that is an IN would be read while it is replaced: refused before any work.
void refuseWritingOverInputs(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& outputs) {
    // Every output is compared with every input, not just with its own: in a batch, one thread
    // could otherwise replace a file that another is still reading.
    for (const std::string& out : outputs) {
        for (const std::string& in : inputs) {
            if (!out.empty() && audio_files::writesOver(out, in)) {
                throw program::UsageError("'" + out + "' is the input '" + in +
                                          "' itself: writing it would lose what it holds");
            }
        }
    }
}

// Decides between one file and a batch, checks the names, then resolves the curve and hands over
// to shapeFile() or shapeBatch(). The options come by value because the curve text is written into
// them here, which leaves the parsed ones as they were.
void shape(ShapeOptions options, const program::ProgramOptions& program) {
    const bool batch = !options.outputDir.empty();
    // Without -o only IN and OUT have a meaning; a third name is refused rather than dropped.
    if (!batch && !options.more.empty()) {
        throw program::UsageError("unexpected argument '" + options.more.front() +
                                  "' (to shape several files, give -o DIR)");
    }
    // Equal in two cases, both wrong: -n together with an OUT (true and true), and neither of them
    // (false and false). The message is picked by which one it was.
    if (!batch && options.nullOutput == !options.out.empty()) {
        throw program::UsageError(options.nullOutput ? "-n writes nothing: give OUT or -n, not both"
                                                     : "OUT is required (or -n to write nothing)");
    }
    std::vector<std::string> inputs{options.in};
    if (batch) {
        // With -o the second name was parsed as OUT but is an input. It goes in before the rest,
        // so that the files keep the order they were given in.
        if (!options.out.empty()) {
            inputs.push_back(options.out);
        }
        inputs.insert(inputs.end(), options.more.begin(), options.more.end());
    }
    for (const std::string& in : inputs) {
        // Each output is named after its input, and standard input has no name to give.
        if (batch && in == "-") {
            throw program::UsageError("-o shapes files: standard input cannot be one of them");
        }
        // The first pass finds the peak and the second opens IN anew to shape it. A pipe would be
        // empty by then, so it is refused before its bytes are used up.
        if (options.settings.fit && !readableTwice(in)) {
            throw program::UsageError("--fit reads IN twice: '" + in +
                                      "' is not a file that can be read twice (a pipe, a FIFO or "
                                      "standard input)");
        }
    }
    // Names are checked before anything is read, the curve file included.
    const std::vector<std::string> outputs =
        batch ? batchOutputs(inputs, options.outputDir, options.settings.format.type)
              : std::vector<std::string>{};
    // With -n the one output is an empty string, which the check skips.
    refuseWritingOverInputs(inputs, batch ? outputs : std::vector<std::string>{options.out});
    options.settings.curveText = options.curve.resolve(program);
    // The extension is looked up only when the rate is raised, so that plain shaping works without
    // it; at --oversample 1 a null pointer is passed on.
    chain::MakeOversamplerEntry* makeOversampler =
        options.settings.oversample > 1
            ? extensions::extensionFunction<chain::MakeOversamplerEntry>(
                  chain::kOversamplingExtension, chain::kMakeOversamplerSymbol)
            : nullptr;
    if (batch) {
        shapeBatch(options.settings, inputs, outputs, options.jobs, program, makeOversampler);
    } else {
        shapeFile(options.settings, options.in, options.out, program, makeOversampler); // -n: ""
    }
}

} // namespace

extensions::Command addShapeCommand(CLI::App& program) {
    // Shared with the callback returned at the end: the options point into this object while the
    // command line is parsed, after this function has returned.
    auto options = std::make_shared<ShapeOptions>();
    CLI::App* command = program.add_subcommand(
        "shape", "Shape an audio file through the curve: one module per channel; OUT keeps "
                 "IN's sample rate, channels, tags and, where its kind allows, sample format. A "
                 "sample of 1.0 stands for 10 V, so the curve spans -0.5..+0.5 (-6 dBFS); what "
                 "lies beyond is shaped as the curve's end points, and counted on stderr");
    command->add_option("IN", options->in, "audio file to read; - reads standard input")
        ->required()
        ->check(host::fileName());
    // Not marked as required, since -n and -o both do without it; shape() decides when it is
    // missing.
    command
        ->add_option("OUT", options->out,
                     "audio file to write; its extension chooses the kind (" +
                         audio_files::containerList() +
                         "), none keeps IN's; - writes standard output. With -o, another IN")
        ->check(host::fileName());
    command->add_option("MORE", options->more, "with -o: more files to read")
        ->check(host::fileName());
    // Kept so that --output-dir can exclude it: the parser refuses -n with -o, and shape() need
    // not check for the pair.
    CLI::Option* nullOutput =
        command->add_flag("-n,--null", options->nullOutput,
                          "write no OUT: only meter (with --levels) or check the run");
    command
        ->add_option("-o,--output-dir", options->outputDir,
                     "shape every file given into DIR, under its own name (with -t's extension "
                     "when given); the files are shaped side by side, each with its own modules")
        ->type_name("DIR")
        ->check(host::fileName())
        ->excludes(nullOutput);
    // Used with -o only: a single file is shaped on the calling thread whatever is given here.
    command
        ->add_option("-j,--jobs", options->jobs,
                     "with -o: how many files to shape at once; 0, the default, is one per core "
                     "this program may use")
        ->check(host::wholeIn(0, kMaxJobs))
        ->capture_default_str();
    options->settings.format.addTo(*command);
    options->curve.addTo(*command);
    // From 1 up to 1048576 samples. shapeFile() reads whole blocks at a time, so a large block
    // also means larger buffers for every channel.
    command->add_option("--block", options->settings.block, "samples per processing call")
        ->check(host::wholeIn(1, 1 << 20))
        ->capture_default_str();
    // The two gain options are kept for --fit below, which excludes them.
    CLI::Option* inGain =
        command
            ->add_option("--in-gain", options->settings.inGainDb, "level before the module, in dB")
            ->check(host::finiteIn(-100.0, 100.0))
            ->capture_default_str();
    CLI::Option* outGain =
        command
            ->add_option("--out-gain", options->settings.outGainDb, "level after the module, in dB")
            ->check(host::finiteIn(-100.0, 100.0))
            ->capture_default_str();
    // --fit works out both gains from IN's peak, so a gain given by hand would be ignored; the
    // parser refuses the pair instead. With a peak of 0.25 the gain is 2 before the module and 0.5
    // after it.
    command
        ->add_flag("--fit", options->settings.fit,
                   "bring IN's peak to the curve's end (0.5, 5 V) before the module and undo "
                   "that gain after it: the whole curve is used and the level kept")
        ->excludes(inGain)
        ->excludes(outGain);
    // Any factor above 1 makes shape() look up the oversampling extension.
    command
        ->add_option("--oversample", options->settings.oversample,
                     "run the module at N times the file's rate (1, 2, 4, 8 or 16): less "
                     "aliasing, at a cost in time; OUT still lines up with IN sample for sample")
        ->check(host::wholeOneOf({1, 2, 4, 8, 16}))
        ->capture_default_str();
    command->add_flag("--antialias", options->settings.antialias,
                      "compute the shaped samples from the module's table by second-order "
                      "antiderivatives: far less aliasing at a low --oversample; OUT lines up "
                      "with IN, and from --oversample 2 up sounds as plain oversampling does");
    command->add_flag("--dc-block", options->settings.dcBlock,
                      "take the DC offset out of the shaped signal: a second-order Butterworth "
                      "high-pass at 5 Hz");
    // At 100 OUT is the shaped signal alone, at 0 it is IN alone.
    command
        ->add_option("--mix", options->settings.mixPercent,
                     "percent of shaped signal in OUT; the rest is IN as it was, lined up")
        ->check(host::finiteIn(0.0, 100.0))
        ->capture_default_str();
    command->add_flag("--levels", options->settings.levels,
                      "print the peak and RMS levels of IN and of OUT (before any clipping)");
    program::addLibraryOption(*command, options->settings.library);
    // The callback holds its own reference to the options, which keeps them alive until the
    // command has run.
    return {command, [options](const program::ProgramOptions& given) { shape(*options, given); }};
}

} // namespace kerrow::cli
