#pragma once
// The module's samples at one rate, the host's or an oversampled one, with what the plug-in
// adds to them there: the crossfade from the curve heard before a change, and the
// anti-aliasing switch, which blends from the module's samples to the antiderivative stage's
// averages over its table. Oversampled, the module's samples are held back by the stage's
// lateness, so that the two line up and the switch changes no latency; at the host's rate
// they are not (the plain path stays the module alone, bit for bit) and the averages come one
// sample late. Made with every buffer it needs: shaping allocates nothing.

#include "frame/real_time.h"
#include "host/chain/antiderivative_curve.h"
#include "host/chain/curve_crossfade.h"
#include "host/lv2/plugin_chain.h"
#include "host/lv2/shaper_slot.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kerrow::lv2 {

class RateShaper {
public:
    // `factor` times the host's rate, at most `longest` samples a call; the crossfade and the
    // switch's blend last `fadeFrames` frames of the host's rate.
    RateShaper(uint32_t channels, uint32_t factor, int32_t fadeFrames, uint32_t longest);

    uint32_t factor() const { return factor_; }
    // Frames by which the switch on makes the output later: one at the host's rate, none
    // oversampled, where the module's samples are held back as far as the averages come late.
    uint32_t antialiasLatency() const { return factor_ > 1 ? 0 : 1; }
    // Samples by which the module's samples are held back: the stage's lateness, oversampled.
    uint32_t heldBack() const { return held_; }
    // The module alone: no blend runs and the switch is settled off.
    bool plain() const;
    bool antialiasTarget() const { return mix_[0].target() != 0.0; }

    // Nothing heard before: no crossfade, the switch where `antialias` puts it, the input
    // forgotten.
    KERROW_REAL_TIME void restart(bool antialias);
    // A curve change: what `table` gives now is kept to fade from, with the averages over it.
    KERROW_REAL_TIME void keep(const float* table);
    // The module's table, rebuilt or switched to.
    KERROW_REAL_TIME void setTable(const float* table);
    // The switch, blended over the fade's length (at once with `atOnce`).
    KERROW_REAL_TIME void setAntialias(bool on, bool atOnce);

    // `n` samples of channel `c` through the module and what this rate adds; `in` and `out`
    // apart. Per sample, the share of the averages is in antialiasWeights(c) after the call,
    // or null when the switch was settled all through.
    KERROW_REAL_TIME void shape(ShaperSlot& module, uint32_t c, const float* in, float* out,
                                uint32_t n);
    // `n` samples unheard, the module not called (bypassed): a crossfade or the switch's blend
    // that would end in them is over, and the averages start anew from the next input.
    KERROW_REAL_TIME void pass(uint32_t n);
    const double* antialiasWeights(uint32_t c) const {
        return moving_ ? weights_[c].data() : nullptr;
    }

private:
    // `samples` from `held_` samples before, through the tail kept of the last call.
    KERROW_REAL_TIME const float* holdBack(std::vector<float>& tail, std::vector<float>& into,
                                           const float* samples, uint32_t n);
    KERROW_REAL_TIME void antialiased(uint32_t c, const float* in, const float* plainIn, float* out,
                                      uint32_t n);

    uint32_t channels_;
    uint32_t factor_;
    uint32_t held_;
    bool moving_ = false; // the switch's blend ran in the last call
    std::array<chain::CurveCrossfade, PluginChain::kMaxChannels> fades_;
    std::array<Glide, PluginChain::kMaxChannels> mix_{Glide(0.0), Glide(0.0)}; // 1: averages
    uint32_t mixFrames_;
    std::array<chain::AntiderivativeCurve, PluginChain::kMaxChannels> curves_;
    std::array<chain::AntiderivativeCurve, PluginChain::kMaxChannels> fadingCurves_;
    struct Buffers {
        std::vector<float> averaged, old, oldAveraged, heldIn, heldOut, inTail, outTail;
    };
    std::array<Buffers, PluginChain::kMaxChannels> buffers_;
    std::array<std::vector<double>, PluginChain::kMaxChannels> weights_;
};

} // namespace kerrow::lv2
