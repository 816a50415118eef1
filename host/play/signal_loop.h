#pragma once
// What kerrow play shapes: a test signal made once as a loop that joins up with itself, or
// an audio file, played round and round.

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::play {

enum class LoopSignal { Sine, Sweep, Chord, Noise };

// One channel peaking at `peak` (a sample of 1.0 is full scale). A sine loop holds a whole
// number of cycles, so its pitch is `frequency` to within a part in `sampleRate`; the others
// ignore `frequency`.
std::vector<float> makeSignalLoop(LoopSignal signal, double frequency, double peak,
                                  int32_t sampleRate);

} // namespace kerrow::play
