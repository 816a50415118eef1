#pragma once
// Test signals to shape: a sine sweep over the audible range and a sustained chord, with
// short fades so that neither starts or ends with a click.

#include <cstdint>
#include <span>
#include <vector>

namespace kerrow::analysis {

enum class TestSignal {
    Sweep, // exponential, 20 Hz up to 20 kHz or just below half the sample rate
    Chord, // A major: A3, C#4, E4 and A4
};

// One channel of `frames` samples peaking at `peak` (a sample of 1.0 is full scale), made
// a block at a time so that any length fits in memory.
class TestSignalSource {
public:
    // Goes through the whole signal once to find its peak: only then is the gain known.
    TestSignalSource(TestSignal signal, int32_t sampleRate, int64_t frames, double peak);

    // The next samples in order; answers how many (0 at the end).
    size_t read(std::span<float> samples);

private:
    double unscaledAt(int64_t frame) const;

    TestSignal signal_;
    int32_t sampleRate_;
    int64_t frames_;
    double duration_;
    double high_;
    double gain_ = 0.0;
    int64_t next_ = 0;
};

// The whole signal at once, for one short enough to hold.
std::vector<float> makeTestSignal(TestSignal signal, int32_t sampleRate, int64_t frames,
                                  double peak);

} // namespace kerrow::analysis
