/*
 * Computes each sample from its index alone, so that the block size does not change the signal.
 * The constructor runs through every frame to find the largest value and fixes the gain from it;
 * read then computes the frames again, in order, with that gain. makeTestSignal does both in one
 * go.
 */
#include "host/analysis/test_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace kerrow::analysis {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFadeSeconds = 0.01;

// Raised-cosine gain over the first and last few milliseconds.
double fadeAt(int64_t frame, int64_t frames, int32_t sampleRate) {
    // 480 samples at 48000 Hz, the gain being 0 on the first and last sample and 0.5 at 240
    // samples from an end. At least 1, since it is a divisor.
    const double fade = std::max(1.0, kFadeSeconds * sampleRate);
    const double edge = static_cast<double>(std::min(frame, frames - 1 - frame));
    return edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
}

// Phase of a sweep whose frequency grows by the same ratio every second.
double sweepPhase(double seconds, double duration, double low, double high) {
    const double rate = std::log(high / low) / duration;
    // The integral of the rising frequency; low and high must differ, or the rate is 0. From 20 to
    // 20000 Hz in 10 s the rate is about 0.69, close to an octave a second.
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

TestSignalSource::TestSignalSource(TestSignal signal, int32_t sampleRate, int64_t frames,
                                   double peak)
    : signal_(signal), sampleRate_(sampleRate), frames_(std::max<int64_t>(frames, 0)),
      duration_(static_cast<double>(frames) / sampleRate),
      high_(std::min(20000.0, 0.45 * sampleRate)) {
    // Scaled to its own peak, so that the signal peaks exactly where asked.
    double largest = 0.0;
    for (int64_t i = 0; i < frames_; ++i) {
        largest = std::max(largest, std::abs(unscaledAt(i)));
    }
    // A signal that is zero throughout, as one of one or two frames is under the fade, gets a gain
    // of 0 and no division by zero.
    gain_ = largest > 0.0 ? peak / largest : 0.0;
}

double TestSignalSource::unscaledAt(int64_t frame) const {
    const double seconds = static_cast<double>(frame) / sampleRate_;
    const double value = signal_ == TestSignal::Sweep
                             ? std::sin(sweepPhase(seconds, duration_, 20.0, high_))
                             : chordAt(seconds);
    return value * fadeAt(frame, frames_, sampleRate_);
}

size_t TestSignalSource::read(std::span<float> samples) {
    const auto count = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(samples.size()), frames_ - next_));
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(unscaledAt(next_++) * gain_);
    }
    return count;
}

std::vector<float> makeTestSignal(TestSignal signal, int32_t sampleRate, int64_t frames,
                                  double peak) {
    TestSignalSource source(signal, sampleRate, frames, peak);
    std::vector<float> samples(static_cast<size_t>(std::max<int64_t>(frames, 0)));
    // One read is enough, as the buffer is exactly as long as the signal; a negative length leaves
    // both empty.
    source.read(samples);
    return samples;
}

} // namespace kerrow::analysis
