// kerrow shape IN OUT: the audio file through one placed module per channel.

#include "host/cli/audio_file.h"
#include "host/cli/audio_format.h"
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/curve_options.h"
#include "host/cli/extension.h"
#include "host/cli/level_meter.h"
#include "host/cli/library_option.h"
#include "host/cli/oversampler.h"
#include "host/cli/progress_bar.h"
#include "host/cli/shaping_chain.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

struct ShapeOptions {
    std::string in;
    std::string out;
    bool nullOutput = false;
    FormatRequest format;
    CurveOptions curve;
    int32_t block = 512;
    double inGainDb = 0.0;
    double outGainDb = 0.0;
    std::string library;
    bool levels = false;
    int32_t oversample = 1;
    bool dcBlock = false;
    double mixPercent = 100.0;
};

// 0 dB is exactly 1, so that the module sees the file's own samples.
float gainFactor(double decibels) {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

void shape(const ShapeOptions& options) {
    const std::string curveText = options.curve.resolve();
    if (options.nullOutput == !options.out.empty()) {
        throw CliError(options.nullOutput ? "-n writes nothing: give OUT or -n, not both"
                                          : "OUT is required (or -n to write nothing)");
    }
    AudioReader reader(options.in);
    const SF_INFO& info = reader.info();
    std::optional<AudioWriter> writer;
    if (!options.nullOutput) {
        SF_INFO format = info;
        format.format = outputFormat(options.out, info, options.format);
        writer.emplace(options.out, format, reader.tags());
    }
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t block = static_cast<size_t>(options.block);

    MakeOversamplerEntry* makeOversampler =
        options.oversample > 1 ? extensionFunction<MakeOversamplerEntry>(kOversamplingExtension,
                                                                         kMakeOversamplerSymbol)
                               : nullptr;
    ShapingChain chain({{options.library, info.channels, info.samplerate, options.block, curveText},
                        options.oversample,
                        options.dcBlock,
                        options.mixPercent,
                        gainFactor(options.inGainDb),
                        gainFactor(options.outGainDb)},
                       makeOversampler);
    std::vector<float> interleaved(block * channels);
    std::vector<std::vector<float>> planar(channels, std::vector<float>(block));
    std::vector<float*> planes;
    for (auto& plane : planar) {
        planes.push_back(plane.data());
    }

    chain.start();
    // Files shorter than a few seconds are done before a bar could be read.
    ProgressBar progress("shaping", info.frames, int64_t{3} * info.samplerate);
    LevelMeter levelIn;
    LevelMeter levelOut;
    const auto write = [&](size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            for (size_t c = 0; c < channels; ++c) {
                interleaved[i * channels + c] = planar[c][i];
            }
        }
        const std::span<const float> shaped(interleaved.data(), frames * channels);
        levelOut.add(shaped);
        if (writer) {
            writer->write(shaped);
        }
    };
    for (size_t frames = 0; (frames = reader.read(interleaved)) > 0;) {
        levelIn.add(std::span<const float>(interleaved.data(), frames * channels));
        for (size_t i = 0; i < frames; ++i) {
            for (size_t c = 0; c < channels; ++c) {
                planar[c][i] = interleaved[i * channels + c];
            }
        }
        write(chain.process(planes, frames, block));
        progress.advance(static_cast<int64_t>(frames));
    }
    for (size_t frames = 0; (frames = chain.drain(planes, block)) > 0;) {
        write(frames);
    }
    chain.stop();
    if (writer) {
        writer->finish();
        reportClipping(*writer, options.out);
    }
    if (options.levels) {
        std::cout << "in  " << options.in << ": " << levelIn.describe() << '\n'
                  << "out " << (options.nullOutput ? "-n" : options.out) << ": "
                  << levelOut.describe() << '\n';
    }
}

} // namespace

Command addShapeCommand(CLI::App& program) {
    auto options = std::make_shared<ShapeOptions>();
    CLI::App* command = program.add_subcommand(
        "shape", "Shape an audio file through the curve: one module per channel; OUT keeps "
                 "IN's sample rate, channels, tags and, where its kind allows, sample format. A "
                 "sample of 1.0 "
                 "stands for 10 V, so the curve spans -0.5..+0.5");
    command->add_option("IN", options->in, "audio file to read; - reads standard input")
        ->required();
    command->add_option("OUT", options->out,
                        "audio file to write; its extension chooses the kind (" + containerList() +
                            "), none keeps IN's; - writes standard output");
    command->add_flag("-n,--null", options->nullOutput,
                      "write no OUT: only meter (with --levels) or check the run");
    options->format.addTo(*command);
    options->curve.addTo(*command);
    command->add_option("--block", options->block, "samples per processing call")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    command->add_option("--in-gain", options->inGainDb, "level before the module, in dB")
        ->check(CLI::Range(-100.0, 100.0))
        ->capture_default_str();
    command->add_option("--out-gain", options->outGainDb, "level after the module, in dB")
        ->check(CLI::Range(-100.0, 100.0))
        ->capture_default_str();
    command
        ->add_option("--oversample", options->oversample,
                     "run the module at N times the file's rate (1, 2, 4, 8 or 16): less "
                     "aliasing, at a cost in time; OUT still lines up with IN sample for sample")
        ->check(CLI::IsMember({1, 2, 4, 8, 16}))
        ->capture_default_str();
    command->add_flag("--dc-block", options->dcBlock,
                      "take the DC offset out of the shaped signal: a second-order Butterworth "
                      "high-pass at 5 Hz");
    command
        ->add_option("--mix", options->mixPercent,
                     "percent of shaped signal in OUT; the rest is IN as it was, lined up")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    command->add_flag("--levels", options->levels,
                      "print the peak and RMS levels of IN and of OUT (before any clipping)");
    addLibraryOption(*command, options->library);
    return {command, [options] { shape(*options); }};
}

} // namespace kerrow::cli
