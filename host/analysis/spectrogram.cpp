/*
 * Cuts a signal into one window per column and turns each into levels in dB. push gathers samples,
 * and handOnReady passes on, in order, the columns whose windows are complete, then drops the
 * samples no later column needs. finish releases the columns left, after which push takes nothing
 * more. computeSpectrogram runs the same stream over a signal held whole and stores its columns
 * one after another.
 */
#include "host/analysis/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kerrow::analysis {

namespace {

// Far below anything a float file holds, so that silence stays finite.
constexpr float kSilenceDb = -300.0f;

} // namespace

double binHertzOf(int32_t sampleRate, size_t windowLength) {
    return static_cast<double>(sampleRate) / static_cast<double>(windowLength);
}

SpectrogramStream::SpectrogramStream(size_t columns, size_t windowLength, int64_t frames, Take take)
    : columns_(columns), windowLength_(windowLength), frames_(frames), take_(std::move(take)),
      window_(windowLength), spectrum_(windowLength), frame_(windowLength),
      decibels_(windowLength / 2 + 1) {
    for (size_t n = 0; n < windowLength; ++n) {
        // Divided by the length, not the length less one, so the window is periodic: for 4 samples
        // the weights are 0, 0.5, 1 and 0.5.
        window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                          static_cast<double>(windowLength));
        windowSum_ += window_[n];
    }
    held_.reserve(windowLength);
}

// The window may reach past either end of the signal: with 8000 frames, 4 columns and a window of
// 2048, column 0 starts at -24 and column 3 ends at 8024.
int64_t SpectrogramStream::firstOf(size_t column) const {
    const double centre = (static_cast<double>(column) + 0.5) / static_cast<double>(columns_) *
                          static_cast<double>(frames_);
    return static_cast<int64_t>(std::llround(centre)) - static_cast<int64_t>(windowLength_ / 2);
}

void SpectrogramStream::push(std::span<const float> samples) {
    const auto room = static_cast<size_t>(std::max<int64_t>(0, frames_ - received_));
    samples = samples.first(std::min(samples.size(), room));
    if (samples.empty() || finished_) {
        return;
    }
    held_.insert(held_.end(), samples.begin(), samples.end());
    received_ += static_cast<int64_t>(samples.size());
    handOnReady();
}

void SpectrogramStream::finish() {
    finished_ = true;
    handOnReady();
}

void SpectrogramStream::handOnReady() {
    for (; next_ < columns_; ++next_) {
        // Capped at the signal's end, which received_ can reach but not pass; otherwise the last
        // columns would wait for finish.
        const int64_t end = std::min(firstOf(next_) + static_cast<int64_t>(windowLength_), frames_);
        if (!finished_ && end > received_) {
            break;
        }
        handOn(next_);
    }
    // What no column left will look at.
    const int64_t keep =
        next_ < columns_ ? std::clamp(firstOf(next_), heldStart_, received_) : received_;
    // held_[0] is sample heldStart_. The clamp keeps the cut from moving back when the next window
    // starts before the signal, and from passing what has arrived when that window lies wholly
    // ahead.
    held_.erase(held_.begin(), held_.begin() + (keep - heldStart_));
    heldStart_ = keep;
}

void SpectrogramStream::handOn(size_t column) {
    const int64_t first = firstOf(column);
    for (size_t n = 0; n < windowLength_; ++n) {
        const int64_t at = first + static_cast<int64_t>(n);
        frame_[n] = at >= heldStart_ && at < received_
                        ? window_[n] * held_[static_cast<size_t>(at - heldStart_)]
                        : 0.0;
    }
    const auto& bins = spectrum_.transform(frame_);
    for (size_t k = 0; k < decibels_.size(); ++k) {
        // A sine of amplitude A on a bin has a magnitude of A times half the window's sum; this
        // undoes it.
        const double amplitude = 2.0 * std::abs(bins[k]) / windowSum_;
        decibels_[k] = amplitude > 0.0
                           ? std::max(kSilenceDb, static_cast<float>(20.0 * std::log10(amplitude)))
                           : kSilenceDb;
    }
    take_(column, decibels_);
}

Spectrogram computeSpectrogram(std::span<const float> samples, int32_t sampleRate, size_t columns,
                               size_t windowLength) {
    Spectrogram result;
    result.columns = columns;
    result.bins = windowLength / 2 + 1;
    result.seconds = static_cast<double>(samples.size()) / sampleRate;
    result.decibels.resize(columns * result.bins);
    SpectrogramStream stream(columns, windowLength, static_cast<int64_t>(samples.size()),
                             [&result](size_t column, std::span<const float> decibels) {
                                 std::copy(decibels.begin(), decibels.end(),
                                           result.decibels.begin() +
                                               static_cast<std::ptrdiff_t>(column * result.bins));
                             });
    result.binHertz = binHertzOf(sampleRate, windowLength);
    stream.push(samples);
    // For an empty signal push does nothing, and this call fills the columns with silence.
    stream.finish();
    return result;
}

} // namespace kerrow::analysis
