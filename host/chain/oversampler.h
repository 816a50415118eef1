#pragma once
// Runs the placed modules at a multiple of the file's rate: each channel is resampled up, the
// modules shape it at the higher rate and it is resampled back down, so that the harmonics a
// curve makes above half the file's rate are filtered out instead of folding back. The
// resampler (libsoxr) lives in the oversampling extension; this is all the program sees of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kerrow::chain {

// Shapes the first `count` samples of every plane in place, at the high rate.
using PlaneProcessor = std::function<void(std::span<float* const> planes, int32_t count)>;

struct OversamplerSettings {
    int32_t factor = 2;
    int32_t channels = 1;
    // Frames at the file's rate per call of the inner processor, which gets factor times as
    // many (fewer only for the last, partial block).
    int32_t block = 512;
    // High-rate samples by which the inner processor's output lags its input: the first ones
    // are dropped and as many more shaped at the end, so the result stays lined up.
    int32_t innerLatency = 0;
};

class Oversampler {
public:
    virtual ~Oversampler() = default;
    // Takes `frames` frames of every channel from `in`, then writes into `out` the next frames
    // of the result, at most `capacity`, and answers how many. The resamplers look ahead, so
    // the first answers are short; output frame k lines up with input frame k. `in` and `out`
    // may be the same planes.
    virtual size_t process(std::span<const float* const> in, size_t frames,
                           std::span<float* const> out, size_t capacity) = 0;
    // After the last input: the rest, at most `capacity` frames a call, and 0 once all is out;
    // in all exactly as many frames come out as went in.
    virtual size_t drain(std::span<float* const> out, size_t capacity) = 0;
};

// What the oversampling extension exports as kMakeOversamplerSymbol: puts a new oversampler in
// `made`. Throws ProgramError when the resampler cannot be made.
using MakeOversamplerEntry = void(const OversamplerSettings& settings, PlaneProcessor inner,
                                  std::unique_ptr<Oversampler>& made);
inline constexpr const char* kOversamplingExtension = "oversampling";
inline constexpr const char* kMakeOversamplerSymbol = "kerrowMakeOversampler";

// The factors offered: powers of two, so that the high rate stays a whole number.
inline constexpr int32_t kMaxOversampling = 16;

} // namespace kerrow::chain
