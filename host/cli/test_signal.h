#pragma once
// Test signals to shape: a sine sweep over the audible range and a sustained chord, with
// short fades so that neither starts or ends with a click.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kerrow::cli {

enum class TestSignal {
    Sweep, // exponential, 20 Hz up to 20 kHz or just below half the sample rate
    Chord, // A major: A3, C#4, E4 and A4
};

// One channel of `frames` samples peaking at `peak` (a sample of 1.0 is full scale).
std::vector<float> makeTestSignal(TestSignal signal, int32_t sampleRate, int64_t frames,
                                  double peak);

} // namespace kerrow::cli
