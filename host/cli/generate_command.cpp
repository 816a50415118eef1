// kerrow generate OUT: a test signal to shape, written as a user's own file would be.

#include "host/cli/audio_file.h"
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/test_signal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// A sample of 1.0 stands for 10 V.
constexpr double kVoltsPerSample = 10.0;

struct GenerateOptions {
    std::string out;
    std::string signal = "sweep";
    double seconds = 3.0;
    int32_t rate = 48000;
    int32_t channels = 1;
    double peakVolts = 5.0;
    std::string format = "pcm16";
};

const std::map<std::string, TestSignal> kSignals{{"sweep", TestSignal::Sweep},
                                                 {"chord", TestSignal::Chord}};
const std::map<std::string, int> kSubtypes{
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"float", SF_FORMAT_FLOAT}};

int majorFormatFor(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav") {
        return SF_FORMAT_WAV;
    }
    if (extension == ".aif" || extension == ".aiff") {
        return SF_FORMAT_AIFF;
    }
    if (extension == ".flac") {
        return SF_FORMAT_FLAC;
    }
    throw CliError("cannot write '" + path + "': name it .wav, .aiff or .flac");
}

void generate(const GenerateOptions& options) {
    const int subtype = kSubtypes.at(options.format);
    SF_INFO info{};
    info.format = majorFormatFor(options.out) | subtype;
    info.channels = options.channels;
    info.samplerate = options.rate;
    if (sf_format_check(&info) == 0) {
        throw CliError("cannot write '" + options.out + "': " + subtypeName(subtype) +
                       " does not go into that kind of file");
    }
    const auto frames = static_cast<int64_t>(options.seconds * options.rate + 0.5);
    const std::vector<float> signal = makeTestSignal(kSignals.at(options.signal), options.rate,
                                                     frames, options.peakVolts / kVoltsPerSample);

    AudioWriter writer(options.out, info);
    const auto channels = static_cast<size_t>(options.channels);
    std::vector<float> interleaved(signal.size() * channels);
    for (size_t i = 0; i < signal.size(); ++i) {
        std::fill_n(interleaved.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                    signal[i]);
    }
    writer.write(interleaved);
    writer.finish();
    reportClipping(writer, options.out);
}

} // namespace

Command addGenerateCommand(CLI::App& program) {
    auto options = std::make_shared<GenerateOptions>();
    CLI::App* command = program.add_subcommand(
        "generate", "Write a test signal to shape: a sine sweep from 20 Hz up, or an A major "
                    "chord, the same on every channel; OUT's name says WAV, AIFF or FLAC");
    command->add_option("OUT", options->out, "audio file to write")->required();
    command->add_option("--signal", options->signal, "what to write")
        ->check(CLI::IsMember(kSignals))
        ->capture_default_str();
    command->add_option("--seconds", options->seconds, "length")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    command->add_option("--rate", options->rate, "sample rate in Hz")
        ->check(CLI::Range(8000, 384000))
        ->capture_default_str();
    command->add_option("--channels", options->channels, "channel count")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    command
        ->add_option("--peak", options->peakVolts,
                     "peak level in volts; 5 V (a sample of 0.5) spans the whole curve")
        ->check(CLI::Range(0.0, 10.0))
        ->capture_default_str();
    command->add_option("--format", options->format, "sample format")
        ->check(CLI::IsMember(kSubtypes))
        ->capture_default_str();
    return {command, [options] { generate(*options); }};
}

} // namespace kerrow::cli
