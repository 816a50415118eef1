/*
 * Makes one buffer of samples to be played over and over. The sine and the noise are computed
 * here, about a second long in the usual case; the sweep and the chord come from the analysis code
 * at fixed lengths.
 */
#include "host/play/signal_loop.h"

#include "host/analysis/test_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kerrow::play {

namespace {

constexpr double kSweepSeconds = 4.0;
constexpr double kChordSeconds = 2.0;

std::vector<float> sineLoop(double frequency, double peak, int32_t sampleRate) {
    // The whole number of cycles nearest one second's worth, over a whole number of samples.
    const double cycles = std::max(1.0, std::round(frequency));
    // At 440.4 Hz and 48000 samples a second, 440 cycles take 47956.4 samples, rounded to 47956. A
    // frequency of 0.3 still gets one cycle, over 160000 samples. The frequency must be above
    // zero, as it divides here.
    const auto length =
        static_cast<size_t>(std::max(1.0, std::round(cycles * sampleRate / frequency)));
    std::vector<float> loop(length);
    for (size_t i = 0; i < length; ++i) {
        // Phase is taken from the loop's length, not the frequency, so the sample after the last
        // would be the first again.
        const double phase =
            2.0 * std::numbers::pi * cycles * static_cast<double>(i) / static_cast<double>(length);
        loop[i] = static_cast<float>(peak * std::sin(phase));
    }
    return loop;
}

std::vector<float> noiseLoop(double peak, int32_t sampleRate) {
    // The fixed seed makes each call give the same noise.
    std::mt19937 generator(1);
    std::uniform_real_distribution<double> uniform(-peak, peak);
    std::vector<float> loop(static_cast<size_t>(sampleRate));
    std::ranges::generate(loop, [&] { return static_cast<float>(uniform(generator)); });
    return loop;
}

} // namespace

std::vector<float> makeSignalLoop(LoopSignal signal, double frequency, double peak,
                                  int32_t sampleRate) {
    switch (signal) {
    case LoopSignal::Sine:
        return sineLoop(frequency, peak, sampleRate);
    case LoopSignal::Noise:
        return noiseLoop(peak, sampleRate);
    case LoopSignal::Sweep:
        // Faded in and out, so the loop joins without a click.
        return analysis::makeTestSignal(analysis::TestSignal::Sweep, sampleRate,
                                        static_cast<int64_t>(kSweepSeconds * sampleRate), peak);
    case LoopSignal::Chord:
        return analysis::makeTestSignal(analysis::TestSignal::Chord, sampleRate,
                                        static_cast<int64_t>(kChordSeconds * sampleRate), peak);
    }
    return {};
}

} // namespace kerrow::play
