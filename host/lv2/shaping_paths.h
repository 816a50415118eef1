#pragma once
// The module's paths, one for each oversampling factor the plug-in offers (1, 2, 4, 8, 16),
// all made at instantiate, and the move from one to another. A move waits until the new path,
// fed the input from the moment of the change, gives what it makes of it, then crossfades to
// it over kPathFadeSeconds; the dry signal the mix and the bypass use is taken with each
// path's latency and crossfaded alike, so it stays lined up. The latency reported is the one
// heard: the new path's from the crossfade's start.
//
// Latency: 0 at the host's rate, 1 with the anti-aliasing switch on (the averages are a sample
// late), kOversampledLatency oversampled, switch or no switch.

#include "frame/real_time.h"
#include "host/lv2/oversampled_path.h"
#include "host/lv2/plugin_chain.h"
#include "host/lv2/rate_shaper.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kerrow::lv2 {

class ShapingPaths {
public:
    static constexpr std::array<uint32_t, 5> kFactors{1, 2, 4, 8, 16};

    // Throws when a resampler cannot be made.
    ShapingPaths(uint32_t channels, double sampleRate, int32_t fadeFrames);

    // Nothing heard before: `factor`'s path at once, the others forget what they heard.
    void activate(uint32_t factor, bool antialias);
    // The factor to move to, at once before anything is heard.
    KERROW_REAL_TIME void setFactor(uint32_t factor, bool atOnce);
    KERROW_REAL_TIME void keep(const float* table);
    KERROW_REAL_TIME void setTable(const float* table);
    KERROW_REAL_TIME void setAntialias(bool on, bool atOnce);

    // At the host's rate, no move, the module alone.
    bool plain() const { return active_ == 0 && next_ < 0 && direct_.plain(); }
    uint32_t latency() const;

    // The piece through the path heard (and the one moved to), its dry samples lined up.
    KERROW_REAL_TIME void process(const SlotsOf& slots, PluginChain::Piece& piece);

private:
    struct Planes {
        std::array<float*, PluginChain::kMaxChannels> wet{};
        std::array<const float*, PluginChain::kMaxChannels> dry{};
    };
    uint32_t latencyOf(int index) const;
    KERROW_REAL_TIME void run(int index, const SlotsOf& slots, const PluginChain::Piece& piece,
                              Planes& planes,
                              std::array<std::vector<float>, PluginChain::kMaxChannels>& room);
    KERROW_REAL_TIME void begin(int index);

    uint32_t channels_;
    uint32_t fadeFrames_;
    RateShaper direct_;
    std::array<std::unique_ptr<OversampledPath>, kFactors.size() - 1> oversampled_;
    int active_ = 0;    // the path heard
    int next_ = -1;     // the one moved to, or none
    int target_ = 0;    // where the port says
    uint32_t wait_ = 0; // frames until the crossfade starts
    Glide fade_{0.0};   // 1: the new path
    std::array<std::vector<float>, PluginChain::kMaxChannels> wetNext_, dryRoom_, dryNextRoom_;
    std::vector<double> weights_;
};

} // namespace kerrow::lv2
