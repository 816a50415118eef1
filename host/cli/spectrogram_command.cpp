// kerrow spectrogram IN OUT.png: any audio file's levels over time and frequency.

#include "host/analysis/spectrogram.h"
#include "host/audio_files/audio_file.h"
#include "host/cli/commands.h"
#include "host/core/option_checks.h"
#include "host/pictures/cairo_drawing.h"
#include "host/pictures/png_file.h"
#include "host/pictures/spectrogram_picture.h"
#include "host/program/program_error.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

struct SpectrogramOptions {
    std::string in;
    std::string out;
    std::string scale = "log";
    int32_t window = 4096;
    pictures::SpectrogramPicture picture;
};

// The channels' mean: what a listener to a mono mix would hear.
std::vector<float> readMono(const std::string& path, program::Verbosity verbosity,
                            int32_t& sampleRate) {
    audio_files::AudioReader reader(path, verbosity);
    const auto channels = static_cast<size_t>(reader.channels());
    sampleRate = reader.info().samplerate;
    constexpr size_t kFrames = 4096;
    std::vector<std::vector<float>> planes(channels, std::vector<float>(kFrames));
    std::vector<float*> pointers;
    for (auto& plane : planes) {
        pointers.push_back(plane.data());
    }
    std::vector<float> mono;
    for (size_t frames = 0; (frames = reader.read(pointers, kFrames)) > 0;) {
        for (size_t i = 0; i < frames; ++i) {
            double sum = 0.0;
            for (const auto& plane : planes) {
                sum += plane[i];
            }
            mono.push_back(static_cast<float>(sum / static_cast<double>(channels)));
        }
    }
    return mono;
}

void spectrogram(SpectrogramOptions& options, const program::ProgramOptions& program) {
    pictures::checkPngName(options.out);
    int32_t sampleRate = 0;
    const std::vector<float> mono = readMono(options.in, program.verbosity, sampleRate);
    if (mono.empty()) {
        throw program::ProgramError("cannot draw '" + options.in + "': it holds no samples");
    }
    options.picture.logFrequency = options.scale == "log";
    if (options.picture.title.empty()) {
        options.picture.title = std::filesystem::path(options.in).filename().string();
    }
    const analysis::Spectrogram levels = analysis::computeSpectrogram(
        mono, sampleRate, static_cast<size_t>(options.picture.plotWidth),
        static_cast<size_t>(options.window));
    const pictures::Image picture =
        pictures::renderSpectrogram(levels, sampleRate, options.picture);
    pictures::releaseDrawingCaches();
    pictures::writePng(options.out, picture, 1, !program.noClobber);
}

} // namespace

extensions::Command addSpectrogramCommand(CLI::App& program) {
    auto options = std::make_shared<SpectrogramOptions>();
    CLI::App* command = program.add_subcommand(
        "spectrogram", "Draw an audio file's spectrogram: time across, frequency up, level in "
                       "dB of full scale in colour (channels mixed to one)");
    command->add_option("IN", options->in, "audio file to read; - reads standard input")
        ->required()
        ->check(host::fileName());
    command->add_option("OUT.png", options->out, "picture to write")
        ->required()
        ->check(host::fileName());
    command->add_option("--scale", options->scale, "frequency axis")
        ->check(CLI::IsMember({"log", "linear"}))
        ->capture_default_str();
    command
        ->add_option("--window", options->window,
                     "samples per spectrum (Hann window): longer sees finer in frequency, coarser "
                     "in time")
        ->check(CLI::IsMember({256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}))
        ->capture_default_str();
    command->add_option("--range", options->picture.rangeDb, "dB below full scale the colours span")
        ->check(host::finiteIn(20.0, 300.0))
        ->capture_default_str();
    command->add_option("--width", options->picture.plotWidth, "pixels of time")
        ->check(host::wholeIn(64, 8192))
        ->capture_default_str();
    command->add_option("--height", options->picture.plotHeight, "pixels of frequency")
        ->check(host::wholeIn(64, 8192))
        ->capture_default_str();
    command->add_option("--title", options->picture.title, "title above it (IN's name by default)");
    return {command,
            [options](const program::ProgramOptions& given) { spectrogram(*options, given); }};
}

} // namespace kerrow::cli
