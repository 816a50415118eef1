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
#include "host/core/option_checks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// The curve spans -5..+5 V, a sample of 1.0 being 10 V; beyond it the output stays flat at
// the curve's end points.
constexpr float kSpan = 0.5f;

struct ShapeOptions {
    std::string in;
    std::string out;
    bool nullOutput = false;
    FormatRequest format;
    CurveOptions curve;
    int32_t block = 512;
    double inGainDb = 0.0;
    double outGainDb = 0.0;
    bool fit = false;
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

std::string decibels(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(factor));
    return text;
}

// libsndfile is called for this many frames at a time, rounded to whole blocks so that the
// modules are called with --block samples: few system calls, the planes stay in cache, and a
// short file touches few pages (16384 frames took a 1-second file from 6.3 to 8 ms).
constexpr size_t kFramesPerRead = 4096;

size_t framesPerRead(size_t block) {
    return block * std::max<size_t>(1, kFramesPerRead / block);
}

// One span of `frames` samples per channel, in one allocation; the modules' pins point into
// them.
struct ChannelPlanes {
    ChannelPlanes(size_t channels, size_t frames) : samples(channels * frames) {
        for (size_t c = 0; c < channels; ++c) {
            planes.push_back(samples.data() + c * frames);
        }
    }
    std::vector<float> samples;
    std::vector<float*> planes;
};

// The largest gain that keeps every sample of IN within the span: a first pass over IN.
float fitGain(const std::string& in) {
    AudioReader reader(in, Verbosity::Quiet); // the second pass says what there is to say
    const ChannelPlanes planes(static_cast<size_t>(reader.channels()), kFramesPerRead);
    LevelMeter level;
    for (size_t frames = 0; (frames = reader.read(planes.planes, kFramesPerRead)) > 0;) {
        for (const float* plane : planes.planes) {
            level.add(std::span<const float>(plane, frames));
        }
    }
    const auto peak = static_cast<float>(level.peak());
    if (peak == 0.0f) {
        return 1.0f;
    }
    float gain = kSpan / peak;
    while (peak * gain > kSpan) {
        gain = std::nextafter(gain, 0.0f);
    }
    return gain;
}

// Counts what lies beyond the span after the input gain, at the file's own rate.
class SpanCounter {
public:
    // The samples as the input gain makes them. On the bit patterns of the sizes, which for
    // non-negative floats order as whole numbers do: a loop the compiler vectorises. A call
    // takes at most one read's samples, so the count fits 32 bits.
    void add(std::span<const float> samples, float gain) {
        constexpr int32_t kSpanBits = std::bit_cast<int32_t>(kSpan);
        constexpr int32_t kInfinityBits = 0x7f800000;
        int32_t beyond = 0;
        int32_t peak = std::bit_cast<int32_t>(peak_);
        for (const float sample : samples) {
            const int32_t size = std::bit_cast<int32_t>(sample * gain) & 0x7fffffff;
            beyond += size > kSpanBits && size <= kInfinityBits ? 1 : 0; // NaN is not beyond
            const int32_t finite = size < kInfinityBits ? size : 0;
            peak = finite > peak ? finite : peak;
        }
        beyond_ += beyond;
        peak_ = std::bit_cast<float>(peak);
        count_ += static_cast<int64_t>(samples.size());
    }
    void report(const ProgramOptions& program, const std::string& in) const {
        if (beyond_ == 0) {
            return;
        }
        char share[32];
        std::snprintf(share, sizeof share, "%.2g %%",
                      100.0 * static_cast<double>(beyond_) / static_cast<double>(count_));
        // The gain that would bring the peak to the span, rounded down to a tenth of a dB.
        const double needed = std::floor(200.0 * std::log10(kSpan / peak_)) / 10.0;
        char advice[64];
        std::snprintf(advice, sizeof advice, "--in-gain %.1f", needed);
        note(program, std::to_string(beyond_) + " samples of '" + in + "' (" + share +
                          ") lay beyond the curve's span of -0.5..+0.5 (-5..+5 V) and were "
                          "shaped as its end points; " +
                          advice + " brings them in, or --fit brings IN in and back out");
    }

private:
    int64_t beyond_ = 0;
    int64_t count_ = 0;
    float peak_ = 0.0f;
};

void shape(const ShapeOptions& options, const ProgramOptions& program) {
    if (options.nullOutput == !options.out.empty()) {
        throw UsageError(options.nullOutput ? "-n writes nothing: give OUT or -n, not both"
                                            : "OUT is required (or -n to write nothing)");
    }
    if (options.fit && options.in == "-") {
        throw UsageError("--fit reads IN twice: IN cannot be standard input");
    }
    const std::string curveText = options.curve.resolve(program);
    const float inGain = options.fit ? fitGain(options.in) : gainFactor(options.inGainDb);
    const float outGain = options.fit ? 1.0f / inGain : gainFactor(options.outGainDb);
    AudioReader reader(options.in, program.verbosity);
    const SF_INFO& info = reader.info();
    std::optional<AudioWriter> writer;
    if (!options.nullOutput) {
        SF_INFO format = info;
        format.format = outputFormat(options.out, info, options.format);
        writer.emplace(options.out, format, reader.tags(), !program.noClobber);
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
                        inGain,
                        outGain},
                       makeOversampler);
    detail(program, "library " + chain.rack().libraryPath());
    detail(program, "shaping " + std::to_string(channels) + " channels at " +
                        std::to_string(info.samplerate) + " Hz in blocks of " +
                        std::to_string(block) + ", input gain " + decibels(inGain) +
                        ", output gain " + decibels(outGain));
    const size_t chunk = framesPerRead(block);
    const ChannelPlanes planes(channels, chunk);
    const std::vector<const float*> shaped(planes.planes.begin(), planes.planes.end());

    chain.start();
    // Files shorter than a few seconds are done before a bar could be read.
    ProgressBar progress("shaping", info.frames,
                         program.verbosity == Verbosity::Quiet ? INT64_MAX
                                                               : int64_t{3} * info.samplerate);
    LevelMeter levelIn;
    LevelMeter levelOut;
    SpanCounter span;
    const auto meter = [&](LevelMeter& levels, size_t frames) {
        for (const float* plane : planes.planes) {
            levels.add(std::span<const float>(plane, frames));
        }
    };
    const auto write = [&](size_t frames) {
        if (options.levels) {
            meter(levelOut, frames);
        }
        if (writer) {
            writer->write(shaped, frames);
        }
    };
    for (size_t frames = 0; (frames = reader.read(planes.planes, chunk)) > 0;) {
        if (options.levels) {
            meter(levelIn, frames);
        }
        for (const float* plane : planes.planes) {
            span.add(std::span<const float>(plane, frames), inGain);
        }
        write(chain.process(planes.planes, frames, chunk));
        progress.advance(static_cast<int64_t>(frames));
    }
    for (size_t frames = 0; (frames = chain.drain(planes.planes, chunk)) > 0;) {
        write(frames);
    }
    chain.stop();
    if (writer) {
        writer->finish();
    }
    span.report(program, options.in);
    if (writer) {
        reportClipping(program, *writer, options.out);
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
                 "sample of 1.0 stands for 10 V, so the curve spans -0.5..+0.5 (-6 dBFS); what "
                 "lies beyond is shaped as the curve's end points, and counted on stderr");
    command->add_option("IN", options->in, "audio file to read; - reads standard input")
        ->required()
        ->check(host::fileName());
    command
        ->add_option("OUT", options->out,
                     "audio file to write; its extension chooses the kind (" + containerList() +
                         "), none keeps IN's; - writes standard output")
        ->check(host::fileName());
    command->add_flag("-n,--null", options->nullOutput,
                      "write no OUT: only meter (with --levels) or check the run");
    options->format.addTo(*command);
    options->curve.addTo(*command);
    command->add_option("--block", options->block, "samples per processing call")
        ->check(host::wholeIn(1, 1 << 20))
        ->capture_default_str();
    CLI::Option* inGain =
        command->add_option("--in-gain", options->inGainDb, "level before the module, in dB")
            ->check(host::finiteIn(-100.0, 100.0))
            ->capture_default_str();
    CLI::Option* outGain =
        command->add_option("--out-gain", options->outGainDb, "level after the module, in dB")
            ->check(host::finiteIn(-100.0, 100.0))
            ->capture_default_str();
    command
        ->add_flag("--fit", options->fit,
                   "bring IN's peak to the curve's end (0.5, 5 V) before the module and undo "
                   "that gain after it: the whole curve is used and the level kept")
        ->excludes(inGain)
        ->excludes(outGain);
    command
        ->add_option("--oversample", options->oversample,
                     "run the module at N times the file's rate (1, 2, 4, 8 or 16): less "
                     "aliasing, at a cost in time; OUT still lines up with IN sample for sample")
        ->check(host::wholeOneOf({1, 2, 4, 8, 16}))
        ->capture_default_str();
    command->add_flag("--dc-block", options->dcBlock,
                      "take the DC offset out of the shaped signal: a second-order Butterworth "
                      "high-pass at 5 Hz");
    command
        ->add_option("--mix", options->mixPercent,
                     "percent of shaped signal in OUT; the rest is IN as it was, lined up")
        ->check(host::finiteIn(0.0, 100.0))
        ->capture_default_str();
    command->add_flag("--levels", options->levels,
                      "print the peak and RMS levels of IN and of OUT (before any clipping)");
    addLibraryOption(*command, options->library);
    return {command, [options](const ProgramOptions& given) { shape(*options, given); }};
}

} // namespace kerrow::cli
