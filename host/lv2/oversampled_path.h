#pragma once
// The module at a multiple of the host's rate, through the chain room's oversampler, as a
// plug-in needs it: `count` frames out for every `count` in. The oversampler looks ahead and
// answers fewer frames at first, and in bursts after; its output comes out of a queue primed
// with kOversampledLatency frames of silence, more than it ever falls behind, so the path is
// late by exactly that many frames. The oversampler is fed in chunks of one size, so that its
// resamplers see one pattern of calls whatever the host's blocks are: once their buffers have
// grown to it (at construction), running allocates nothing, and how far the oversampler falls
// behind is the same for every input.

#include "frame/real_time.h"
#include "host/chain/chain_stage.h"
#include "host/lv2/plugin_chain.h"
#include "host/lv2/rate_shaper.h"
#include "host/lv2/shaper_slot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kerrow::lv2 {

// Frames of the host's rate by which every oversampled path is late. In chunks of 32, with
// the resamplers' short bursts, the oversampler fell behind by at most 624, 760, 792 and 794
// frames at 2, 4, 8 and 16 times (over 4 x 10^7 frames each), and a chunk short of 32 waits
// in front of it.
inline constexpr uint32_t kOversampledLatency = 1024;

using SlotsOf = std::array<ShaperSlot*, PluginChain::kMaxChannels>;

class OversampledPath {
public:
    // Throws when the resampler cannot be made.
    OversampledPath(uint32_t channels, uint32_t factor, int32_t fadeFrames);
    ~OversampledPath();
    OversampledPath(const OversampledPath&) = delete;
    OversampledPath& operator=(const OversampledPath&) = delete;

    RateShaper& shaper() { return shaper_; }
    // Forgets what it heard: silence through it until nothing else is left in it, the module
    // not called. Bounded work, for activate.
    void clear();

    // `n` frames, at most PluginChain::kPiece, of every channel in; as many out, from
    // kOversampledLatency frames before.
    KERROW_REAL_TIME void process(const SlotsOf& slots, const std::array<const float*, 2>& in,
                                  const std::array<float*, 2>& out, uint32_t n);

private:
    class HighRate;
    static constexpr uint32_t kChunk = 32;
    static constexpr uint32_t kRing = 4096; // more than the latency and a piece
    static constexpr uint32_t kStageRoom = 4096;

    // Silence in, the module not called, `frames` frames, the output dropped.
    void silence(uint32_t frames);
    KERROW_REAL_TIME void feed(const std::array<const float*, 2>& in, uint32_t n);

    uint32_t channels_;
    RateShaper shaper_;
    std::unique_ptr<HighRate> high_;
    std::unique_ptr<chain::ChainStage> stage_;
    std::array<std::vector<float>, PluginChain::kMaxChannels> chunk_; // the stage's planes
    std::array<float*, PluginChain::kMaxChannels> planes_{};
    uint32_t waiting_ = 0; // frames of a chunk short of a whole one
    std::array<std::vector<float>, PluginChain::kMaxChannels> ring_;
    uint32_t read_ = 0;  // ring positions, modulo kRing
    uint32_t ready_ = 0; // frames in the ring
    bool heard_ = false; // real input since the last clear
};

} // namespace kerrow::lv2
