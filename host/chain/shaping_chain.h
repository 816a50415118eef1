#pragma once
// What our host does around the placed modules, as stages called in order: the input gain;
// the modules, at `oversample` times the file's rate when that is above 1; the DC blocker on
// what they give; the blend with the dry input (delayed to line up); the output gain. The
// modules themselves only ever see their own samples. With none of these asked for, the
// samples pass exactly as through the modules alone.
//
// With `antialias`, the host computes the shaped samples itself from the table the modules
// built (host/chain/antiderivative_curve.h): the modules still get their curve and their
// input's status, but their processing routine is not called. Its lateness is taken back, so
// output frame k still lines up with input frame k; oversampled, its gentle low-pass is
// evened out too.

#include "host/chain/chain_stage.h"
#include "host/chain/module_rack.h"
#include "host/chain/oversampler.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kerrow::chain {

class ShapingChain {
public:
    struct Settings {
        ModuleRack::Settings rack; // at the file's own rate and block size
        int32_t oversample = 1;
        bool antialias = false;
        bool dcBlock = false;
        double mixPercent = 100.0; // of the shaped signal; the rest is the dry input
        float inGain = 1.0f;
        // Wider than a float: undoing the gain that brought a peak near the float's largest
        // into the curve's span overflows one. A float's value gives the float's products.
        double outGain = 1.0;
    };

    // `makeOversampler` is called only when `oversample` is above 1. Throws ProgramError when the
    // library or the resampler cannot be used.
    ShapingChain(const Settings& settings, MakeOversamplerEntry* makeOversampler);
    ~ShapingChain();

    ModuleRack& rack() { return rack_; }
    void start() { rack_.start(); }
    void stop() { rack_.stop(); }

    // Takes `frames` frames of every plane and puts the next frames of the result in their
    // place: at most `capacity` (the planes' size), and fewer than `frames` while an
    // oversampler fills. Answers how many. Output frame k lines up with input frame k.
    size_t process(std::span<float* const> planes, size_t frames, size_t capacity);
    // After the last input: the rest, at most `capacity` frames a call, 0 once all is out.
    size_t drain(std::span<float* const> planes, size_t capacity);

private:
    // The stages from `first` on, over what the one before gave.
    size_t through(size_t first, std::span<float* const> planes, size_t frames, size_t capacity);

    ModuleRack rack_;
    std::unique_ptr<ChainStage> shaping_;     // the modules, or the antiderivative curves
    std::unique_ptr<ChainStage> oversampled_; // holds shaping_, when oversampling
    std::vector<std::unique_ptr<ChainStage>> owned_;
    std::vector<ChainStage*> stages_; // in order
};

// A rack's settings at `factor` times the rate and block size. Throws ProgramError when the rate
// would be beyond what a module's 32-bit rate holds.
ModuleRack::Settings oversampled(ModuleRack::Settings rack, int32_t factor);

inline bool oversamplable(int32_t sampleRate, int32_t factor) {
    return int64_t{sampleRate} * factor <= INT32_MAX && int64_t{sampleRate} * factor > 0;
}

} // namespace kerrow::chain
