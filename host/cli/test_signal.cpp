/*
 * Builds a signal in double precision in three passes: each frame's sweep or chord value is
 * computed from its time and multiplied by the fade, the largest magnitude is then found, and a
 * last pass scales everything to the wanted peak and narrows it to float. The helpers therefore
 * need not care about level.
 */
#include "host/cli/test_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kerrow::cli {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFadeSeconds = 0.01;

// Raised-cosine gain over the first and last few milliseconds.
double fadeAt(int64_t frame, int64_t frames, int32_t sampleRate) {
    // At least one frame, so the division below is never by zero. At 48000 Hz the fade is 480
    // frames: frame 0 gets 0, frame 240 gets 0.5, and frame 480 is at full gain.
    const double fade = std::max(1.0, kFadeSeconds * sampleRate);
    const double edge = static_cast<double>(std::min(frame, frames - 1 - frame));
    return edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
}

// Phase of a sweep whose frequency grows by the same ratio every second.
double sweepPhase(double seconds, double duration, double low, double high) {
    // The phase is the integral of low * exp(rate * t), which reaches `high` at `duration`; expm1
    // keeps precision near the start.
    const double rate = std::log(high / low) / duration;
    return kTwoPi * low * std::expm1(rate * seconds) / rate;
}

double chordAt(double seconds) {
    constexpr std::array kNotes{220.0, 277.1826, 329.6276, 440.0};
    double sum = 0.0;
    for (const double frequency : kNotes) {
        sum += std::sin(kTwoPi * frequency * seconds);
    }
    return sum;
}

} // namespace

std::vector<float> makeTestSignal(TestSignal signal, int32_t sampleRate, int64_t frames,
                                  double peak) {
    // A negative count gives an empty result.
    std::vector<double> wave(static_cast<size_t>(std::max<int64_t>(frames, 0)));
    const double duration = static_cast<double>(frames) / sampleRate;
    // 44100 Hz ends the sweep at 19845 Hz, 48000 Hz at the full 20000.
    const double high = std::min(20000.0, 0.45 * sampleRate);
    for (int64_t i = 0; i < frames; ++i) {
        const double seconds = static_cast<double>(i) / sampleRate;
        const double value = signal == TestSignal::Sweep
                                 ? std::sin(sweepPhase(seconds, duration, 20.0, high))
                                 : chordAt(seconds);
        wave[static_cast<size_t>(i)] = value * fadeAt(i, frames, sampleRate);
    }
    // Scaled to its own peak, so that the signal peaks exactly where asked.
    double largest = 0.0;
    for (const double value : wave) {
        largest = std::max(largest, std::abs(value));
    }
    // An all-zero wave, such as a single faded frame, stays silent instead of dividing by zero.
    const double gain = largest > 0.0 ? peak / largest : 0.0;
    std::vector<float> samples(wave.size());
    std::transform(wave.begin(), wave.end(), samples.begin(),
                   [gain](double value) { return static_cast<float>(value * gain); });
    return samples;
}

} // namespace kerrow::cli
