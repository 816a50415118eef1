// kerrow generate OUT: a test signal to shape, written as a user's own file would be.

#include "host/analysis/test_signal.h"
#include "host/audio_files/audio_file.h"
#include "host/audio_files/audio_format.h"
#include "host/cli/commands.h"
#include "host/core/option_checks.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// A sample of 1.0 stands for 10 V.
constexpr double kVoltsPerSample = 10.0;

// The parser overwrites these defaults in place and shows them in the help. A peak of 5 V is a
// sample of 0.5.
struct GenerateOptions {
    std::string out;
    std::string signal = "sweep";
    double seconds = 3.0;
    int32_t rate = 48000;
    int32_t channels = 1;
    double peakVolts = 5.0;
    std::string format = "pcm16";
};

// The keys are both the values --signal accepts and the lookup in generate, so at() finds each
// name the parser let through.
const std::map<std::string, analysis::TestSignal> kSignals{{"sweep", analysis::TestSignal::Sweep},
                                                           {"chord", analysis::TestSignal::Chord}};
const std::map<std::string, int> kSubtypes{
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"float", SF_FORMAT_FLOAT}};

// Frames made and written at a time; memory use depends on this and the channel count, not on the
// length of the signal.
constexpr size_t kBlockFrames = 4096;

void generate(const GenerateOptions& options, const program::ProgramOptions& program) {
    const int subtype = kSubtypes.at(options.format);
    const int major = audio_files::containerNamed(options.out);
    // Zero means that no container matches the extension of the output name.
    if (major == 0) {
        throw program::UsageError("cannot write '" + options.out +
                                  "': its extension says which kind of file to write (" +
                                  audio_files::containerList() + ")");
    }
    SF_INFO info{};
    // libsndfile packs the container and the sample format into one integer, hence the bitwise or.
    info.format = major | subtype;
    info.channels = options.channels;
    info.samplerate = options.rate;
    // Not every container holds every sample format. The pair is tested before the writer is made,
    // so a bad one is a usage error and touches no file.
    if (sf_format_check(&info) == 0) {
        throw program::UsageError("cannot write '" + options.out +
                                  "': " + audio_files::subtypeName(subtype) + " does not go into " +
                                  audio_files::containerName(major) + " files");
    }
    // Adding 0.5 before the cast rounds to the nearest frame: 0.001 s at 44100 Hz is 44.1, which
    // gives 44. The shortest length at the lowest rate, 0.001 s at 8000 Hz, still gives 8 frames.
    const auto frames = static_cast<int64_t>(options.seconds * options.rate + 0.5);
    analysis::TestSignalSource source(kSignals.at(options.signal), options.rate, frames,
                                      options.peakVolts / kVoltsPerSample);

    audio_files::AudioWriter writer(options.out, info, {}, !program.noClobber);
    const auto channels = static_cast<size_t>(options.channels);
    std::vector<float> signal(kBlockFrames);
    std::vector<float> interleaved(kBlockFrames * channels);
    // A read of zero frames ends the loop; the last block may be shorter than the buffer.
    for (size_t got = 0; (got = source.read(signal)) > 0;) {
        for (size_t i = 0; i < got; ++i) {
            // Copies one mono sample to each channel of frame i. With two channels, frame 3 fills
            // positions 6 and 7.
            std::fill_n(interleaved.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                        signal[i]);
        }
        // After a short read the rest of the buffer still holds the previous block, so only the
        // frames just filled are passed on.
        writer.write(std::span<const float>(interleaved.data(), got * channels));
    }
    // Clipping is reported after this, when all blocks have gone through the writer.
    writer.finish();
    audio_files::reportClipping(program, writer, options.out);
}

} // namespace

extensions::Command addGenerateCommand(CLI::App& program) {
    auto options = std::make_shared<GenerateOptions>();
    CLI::App* command = program.add_subcommand(
        "generate", "Write a test signal to shape: a sine sweep from 20 Hz up, or an A major "
                    "chord, the same on every channel; OUT's extension says which kind of file");
    command->add_option("OUT", options->out, "audio file to write")
        ->required()
        ->check(host::fileName());
    command->add_option("--signal", options->signal, "what to write")
        ->check(CLI::IsMember(kSignals))
        ->capture_default_str();
    command->add_option("--seconds", options->seconds, "length")
        ->check(host::finiteIn(0.001, 3600.0))
        ->capture_default_str();
    // Together with the limit on --seconds this allows at most 3600 * 384000 = 1382400000 frames.
    command->add_option("--rate", options->rate, "sample rate in Hz")
        ->check(host::wholeIn(8000, 384000))
        ->capture_default_str();
    command->add_option("--channels", options->channels, "channel count")
        ->check(host::wholeIn(1, 16))
        ->capture_default_str();
    command
        ->add_option("--peak", options->peakVolts,
                     "peak level in volts; 5 V (a sample of 0.5) spans the whole curve")
        ->check(host::finiteIn(0.0, 10.0))
        ->capture_default_str();
    command->add_option("--format", options->format, "sample format")
        ->check(CLI::IsMember(kSubtypes))
        ->capture_default_str();
    return {command,
            [options](const program::ProgramOptions& given) { generate(*options, given); }};
}

} // namespace kerrow::cli
