#pragma once
// Runs the placed modules at a multiple of the file's rate: each channel is resampled up, the
// modules shape it at the higher rate and it is resampled back down, so that the harmonics a
// curve makes above half the file's rate are filtered out instead of folding back. The
// resampler (libsoxr) lives in the oversampling extension; this is all the program sees of it.

#include "host/chain/chain_stage.h"

#include <cstdint>
#include <memory>

namespace kerrow::chain {

struct OversamplerSettings {
    int32_t factor = 2;
    int32_t channels = 1;
    // Frames at the file's rate per call of the inner stage, which gets factor times as many
    // (fewer only for the last, partial block).
    int32_t block = 512;
    // High-rate samples by which the inner processor's output lags its input: the first ones
    // are dropped and as many more shaped at the end, so the result stays lined up.
    int32_t innerLatency = 0;
    // Keeps the resamplers' transforms small: the same filters, but their output comes in
    // smaller bursts, so a caller that must even the bursts out (a plug-in, with a fixed
    // latency) waits less. Off, the resamplers choose for speed over long files.
    bool shortBursts = false;
};

// What the oversampling extension exports as kMakeOversamplerSymbol: puts in `made` a stage that
// runs `inner` at `factor` times the rate. The resamplers look ahead, so its first answers are
// short and drain gives the rest: in all exactly as many frames come out as went in. Throws
// ProgramError when the resampler cannot be made.
using MakeOversamplerEntry = void(const OversamplerSettings& settings, ChainStage& inner,
                                  std::unique_ptr<ChainStage>& made);
inline constexpr const char* kOversamplingExtension = "oversampling";
inline constexpr const char* kMakeOversamplerSymbol = "kerrowMakeOversampler";

// The factors offered: powers of two, so that the high rate stays a whole number.
inline constexpr int32_t kMaxOversampling = 16;

} // namespace kerrow::chain
