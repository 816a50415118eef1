#include "host/cli/shape_file.h"

#include "host/audio_files/audio_file.h"
#include "host/chain/dc_blocker.h"
#include "host/chain/level_meter.h"
#include "host/chain/shaping_chain.h"
#include "host/cli/progress_bar.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// The curve spans -5..+5 V, a sample of 1.0 being 10 V; beyond it the output stays flat at
// the curve's end points.
constexpr float kSpan = 0.5f;
// The least --in-gain takes.
constexpr double kLeastGainDb = -100.0;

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

// The gain that undoes `gain`: as a float where one holds it.
double undoing(float gain) {
    const float inverse = 1.0f / gain;
    return std::isfinite(inverse) ? inverse : 1.0 / static_cast<double>(gain);
}

// The largest gain that keeps every sample of IN within the span: a first pass over IN.
float fitGain(const std::string& in) {
    // Quiet: the second pass says what there is to say.
    audio_files::AudioReader reader(in, program::Verbosity::Quiet);
    const ChannelPlanes planes(static_cast<size_t>(reader.channels()), kFramesPerRead);
    chain::LevelMeter level;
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

// Counts what lies beyond the span after the input gain, at the file's own rate, and what is
// no number at all.
class SpanCounter {
public:
    // The samples as the input gain makes them. On the bit patterns of the sizes, which for
    // non-negative floats order as whole numbers do: a loop the compiler vectorises. A call
    // takes at most one read's samples, so the counts fit 32 bits.
    void add(std::span<const float> samples, float gain) {
        constexpr int32_t kSpanBits = std::bit_cast<int32_t>(kSpan);
        constexpr int32_t kInfinityBits = 0x7f800000;
        int32_t beyond = 0;
        int32_t infinite = 0;
        int32_t nan = 0;
        int32_t peak = std::bit_cast<int32_t>(peak_);
        for (const float sample : samples) {
            const int32_t size = std::bit_cast<int32_t>(sample * gain) & 0x7fffffff;
            beyond += size > kSpanBits && size <= kInfinityBits ? 1 : 0;
            infinite += size == kInfinityBits ? 1 : 0;
            nan += size > kInfinityBits ? 1 : 0;
            const int32_t finite = size < kInfinityBits ? size : 0;
            peak = finite > peak ? finite : peak;
        }
        beyond_ += beyond;
        infinite_ += infinite;
        peak_ = std::bit_cast<float>(peak);
        count_ += static_cast<int64_t>(samples.size());
        if (nan > 0 && nan_ == 0) {
            firstNan_ = static_cast<size_t>(
                std::ranges::find_if(samples, [](float s) { return std::isnan(s); }) -
                samples.begin());
            firstNanSamples_ = samples.data();
        }
        nan_ += nan;
    }
    // Where the first NaN lay in the samples add() was given, until it is heard of.
    std::optional<size_t> firstNanAt(const float* samples) const {
        return samples == firstNanSamples_ && !nanBecame_ ? std::optional(firstNan_) : std::nullopt;
    }
    void firstNanBecame(float value) { nanBecame_ = value; }
    void forgetFirstNan() { firstNanSamples_ = nullptr; }

    void report(const program::ProgramOptions& program, const std::string& in, double inGainDb,
                bool fit) const {
        if (nan_ > 0) {
            char became[64] = "shaped as the module chose, among their neighbours";
            if (nanBecame_) {
                std::snprintf(became, sizeof became, "came out as %.2f V", *nanBecame_ * 10.0f);
            }
            program::note(program,
                          std::to_string(nan_) + " samples of '" + in +
                              "' were not numbers (NaN), which the curve has no place for; they " +
                              became);
        }
        if (beyond_ == 0) {
            return;
        }
        const double share = 100.0 * static_cast<double>(beyond_) / static_cast<double>(count_);
        // Two figures, as "%.2g" gives them below 99.5; above, no exponent and no rounding up
        // to all of them.
        char shareText[32];
        if (beyond_ == count_) {
            std::snprintf(shareText, sizeof shareText, "100 %%");
        } else if (share < 99.5) {
            std::snprintf(shareText, sizeof shareText, "%.2g %%", share);
        } else {
            std::snprintf(shareText, sizeof shareText, "%.1f %%", std::floor(share * 10.0) / 10.0);
        }
        const std::string orFit = fit ? "" : ", or --fit brings IN in and back out";
        std::string advice;
        if (beyond_ == infinite_) {
            advice = "they are infinite, and no gain brings them in";
        } else {
            // The gain that would bring the peak to the span, rounded down to a tenth of a dB.
            const double needed = inGainDb + std::floor(200.0 * std::log10(kSpan / peak_)) / 10.0;
            if (needed >= kLeastGainDb) {
                char gain[64];
                std::snprintf(gain, sizeof gain, "--in-gain %.1f brings them in", needed);
                advice = gain + orFit;
            } else {
                advice = "they lie beyond the reach of --in-gain (" +
                         std::to_string(static_cast<int>(kLeastGainDb)) + " dB at least)" + orFit;
            }
            if (infinite_ > 0) {
                advice += "; " + std::to_string(infinite_) +
                          " of them are infinite, which no gain brings in";
            }
        }
        program::note(program,
                      std::to_string(beyond_) + " samples of '" + in + "' (" + shareText +
                          ") lay beyond the curve's span of -0.5..+0.5 (-5..+5 V) and were "
                          "shaped as its end points; " +
                          advice);
    }

private:
    int64_t beyond_ = 0;
    int64_t infinite_ = 0;
    int64_t nan_ = 0;
    int64_t count_ = 0;
    float peak_ = 0.0f;
    size_t firstNan_ = 0;
    const float* firstNanSamples_ = nullptr;
    std::optional<float> nanBecame_;
};

} // namespace

void shapeFile(const ShapeSettings& settings, const std::string& in, const std::string& out,
               const program::ProgramOptions& program,
               chain::MakeOversamplerEntry* makeOversampler) {
    const float inGain = settings.fit ? fitGain(in) : gainFactor(settings.inGainDb);
    const double outGain = settings.fit ? undoing(inGain) : gainFactor(settings.outGainDb);
    audio_files::AudioReader reader(in, program.verbosity);
    const SF_INFO& info = reader.info();
    if (settings.dcBlock && !chain::dcBlockServes(info.samplerate)) {
        throw program::ProgramError(
            "cannot shape '" + in + "' with --dc-block: its rate of " +
            std::to_string(info.samplerate) + " Hz leaves no room below half the " +
            "rate for the high-pass's corner (it needs a rate above " +
            std::to_string(static_cast<int>(2 * chain::kDcBlockHertz)) + " Hz)");
    }
    if (!chain::oversamplable(info.samplerate, settings.oversample)) {
        throw program::ProgramError(
            "cannot shape '" + in + "' with --oversample " + std::to_string(settings.oversample) +
            ": its rate of " + std::to_string(info.samplerate) + " Hz times " +
            std::to_string(settings.oversample) + " is beyond the largest rate a module takes (" +
            std::to_string(INT32_MAX) + " Hz)");
    }
    std::optional<audio_files::AudioWriter> writer;
    if (!out.empty()) {
        SF_INFO format = info;
        format.format = audio_files::outputFormat(out, info, settings.format);
        writer.emplace(out, format, reader.tags(), !program.noClobber);
        writer->reserve(info.frames); // as many frames out as in, whatever the oversampling
    }
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t block = static_cast<size_t>(settings.block);

    chain::ShapingChain chain(
        {{settings.library, info.channels, info.samplerate, settings.block, settings.curveText},
         settings.oversample,
         settings.antialias,
         settings.dcBlock,
         settings.mixPercent,
         inGain,
         outGain},
        makeOversampler);
    program::detail(program, "library " + chain.rack().libraryPath());
    program::detail(program, "shaping " + std::to_string(channels) +
                                 (channels == 1 ? " channel at " : " channels at ") +
                                 std::to_string(info.samplerate) + " Hz in blocks of " +
                                 std::to_string(block) + ", input gain " + decibels(inGain) +
                                 ", output gain " + decibels(outGain));
    const size_t chunk = framesPerRead(block);
    const ChannelPlanes planes(channels, chunk);
    const std::vector<const float*> shaped(planes.planes.begin(), planes.planes.end());

    chain.start();
    // Files shorter than a few seconds are done before a bar could be read.
    ProgressBar progress("shaping", info.frames,
                         program.verbosity == program::Verbosity::Quiet || !settings.progress
                             ? INT64_MAX
                             : int64_t{3} * info.samplerate);
    chain::LevelMeter levelIn;
    chain::LevelMeter levelOut;
    SpanCounter span;
    const auto meter = [&](chain::LevelMeter& levels, size_t frames) {
        for (const float* plane : planes.planes) {
            levels.add(std::span<const float>(plane, frames));
        }
    };
    const auto write = [&](size_t frames) {
        if (settings.levels) {
            meter(levelOut, frames);
        }
        if (writer) {
            writer->write(shaped, frames);
        }
    };
    for (size_t frames = 0; (frames = reader.read(planes.planes, chunk)) > 0;) {
        if (settings.levels) {
            meter(levelIn, frames);
        }
        for (const float* plane : planes.planes) {
            span.add(std::span<const float>(plane, frames), inGain);
        }
        const size_t made = chain.process(planes.planes, frames, chunk);
        // At the file's own rate each sample comes out where it went in.
        for (const float* plane : planes.planes) {
            if (const auto at = span.firstNanAt(plane); at && settings.oversample == 1) {
                span.firstNanBecame(plane[*at]);
            }
        }
        span.forgetFirstNan();
        write(made);
        progress.advance(static_cast<int64_t>(frames));
    }
    for (size_t frames = 0; (frames = chain.drain(planes.planes, chunk)) > 0;) {
        write(frames);
    }
    chain.stop();
    if (writer) {
        writer->finish();
    }
    span.report(program, in, settings.fit ? 20.0 * std::log10(inGain) : settings.inGainDb,
                settings.fit);
    if (writer) {
        audio_files::reportClipping(program, *writer, out);
    }
    if (settings.levels) {
        // Standard output that carries OUT carries nothing else.
        program::writeLines(out == "-" ? std::cerr : std::cout,
                            "in  " + in + ": " + levelIn.describe() + "\nout " +
                                (out.empty() ? "-n" : out) + ": " + levelOut.describe() + "\n");
    }
}

} // namespace kerrow::cli
