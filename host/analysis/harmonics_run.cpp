/*
 * Plays a computed sine through a shaping chain block by block, gathers what comes out and hands
 * the steady middle to analyseHarmonics. The request is checked before the chain is built, so a
 * frequency that cannot be measured costs no processing. The frame chosen at the start sets both
 * how many samples are made and how many are analysed. The chain is started before the first
 * block, and drained after the last one before it is stopped.
 */
#include "host/analysis/harmonics_run.h"

#include "host/chain/shaping_chain.h"
#include "host/chain/soxr_oversampler.h"
#include "host/program/program_error.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <vector>

namespace kerrow::analysis {

namespace {

constexpr double kVoltsPerSample = 10.0;
constexpr double kLowestHertz = 10.0;
constexpr int32_t kBlock = 512;

// The steady part only: the resamplers ring after a sine's abrupt start and before its end.
int64_t settleFrames(int32_t sampleRate) {
    return sampleRate / 10;
}

void makeOversampler(const chain::OversamplerSettings& settings, chain::ChainStage& inner,
                     std::unique_ptr<chain::ChainStage>& made) {
    made = chain::makeSoxrOversampler(settings, inner);
}

} // namespace

void checkHarmonicsRequest(const HarmonicsRequest& request) {
    // Written as a negation so that a NaN, which fails both comparisons, is refused too.
    if (!(request.frequency >= kLowestHertz && request.frequency < request.sampleRate / 2.0)) {
        throw program::UsageError("--freq must lie between 10 Hz and half the rate (" +
                                  std::to_string(request.sampleRate / 2) + " Hz)");
    }
}

analysis::HarmonicReport measureHarmonics(const HarmonicsRequest& request) {
    checkHarmonicsRequest(request);
    const analysis::AnalysisFrame frame =
        analysis::chooseFrame(request.frequency, request.sampleRate);
    // Under the window the fundamental's lobe must fit below half the rate, or nothing is
    // measured against it.
    if (!analysis::measurable(request.frequency, request.sampleRate, frame)) {
        // At 48000 Hz, 23998.3 Hz repeats only after 10 s, so it is windowed and its lobe would
        // reach 24002.3 Hz; 23998 Hz repeats after half a second and passes.
        char given[32];
        std::snprintf(given, sizeof given, "%g", request.frequency);
        throw program::UsageError(
            "--freq " + std::string(given) + " Hz lies too near half the rate (" +
            std::to_string(request.sampleRate / 2) +
            " Hz) for its level to be measured; take a frequency a few Hz lower, or "
            "one a whole number of whose periods fit in 4 s");
    }
    const int64_t settle = settleFrames(request.sampleRate);
    // For 1000 Hz at 48000 Hz: 4800 samples at either end around 48000 analysed, 57600 in all.
    const auto total = static_cast<size_t>(2 * settle) + frame.length;

    std::vector<float> shaped;
    shaped.reserve(total);
    chain::ShapingChain chain({{request.library, 1, request.sampleRate, kBlock, request.curveText},
                               request.oversample,
                               request.antialias},
                              &makeOversampler);
    chain.start();
    std::vector<float> chunk(kBlock);
    float* const planes[] = {chunk.data()};
    const double amplitude = request.volts / kVoltsPerSample;
    for (size_t done = 0; done < total;) {
        const size_t count = std::min(chunk.size(), total - done);
        for (size_t i = 0; i < count; ++i) {
            // The phase comes from the index in the whole signal, not in the block, so the sine
            // runs on unbroken from block to block.
            chunk[i] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * request.frequency *
                                     static_cast<double>(done + i) / request.sampleRate));
        }
        // The output replaces the input in chunk, and only as many samples as the chain answers
        // are kept.
        const size_t made = chain.process(planes, count, chunk.size());
        shaped.insert(shaped.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(made));
        done += count;
    }
    // Brings out what the chain still holds, until it answers 0; the span cut out below needs at
    // least settle + frame.length samples.
    for (size_t made = 0; (made = chain.drain(planes, chunk.size())) > 0;) {
        shaped.insert(shaped.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(made));
    }
    chain.stop();
    return analysis::analyseHarmonics(
        std::span<const float>(shaped).subspan(static_cast<size_t>(settle), frame.length),
        request.frequency, request.sampleRate, frame);
}

std::string describeMode(const HarmonicsRequest& request) {
    return (request.oversample > 1 ? ", oversampled " + std::to_string(request.oversample) + "x"
                                   : std::string()) +
           (request.antialias ? ", anti-aliased" : "");
}

} // namespace kerrow::analysis
