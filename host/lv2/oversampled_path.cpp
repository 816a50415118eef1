/*
 * Runs the shaper at a multiple of the host's rate and hands back as many frames as it is given, a
 * fixed number late. Each call lends its slots to the inner stage, gathers input into chunks of
 * one size, passes every full chunk through the oversampler in place and queues the result in a
 * ring, from which the output is then taken. The ring starts with silence counted as ready, which
 * covers the frames the oversampler still holds. Warming up and clearing use the same path with no
 * slots lent, so the inner stage writes zeros.
 */
#include "host/lv2/oversampled_path.h"

#include "host/chain/soxr_oversampler.h"

#include <algorithm>
#include <cstring>

namespace kerrow::lv2 {

namespace {

// Long enough for the resamplers' buffers to reach their size for the chunks' pattern (they
// stop growing within 4000 frames at every factor).
constexpr uint32_t kWarmUpFrames = 8192;
// Enough silence that nothing of a sound before is left: the latency, then the filters' reach
// (about 170 frames either side) twice over.
constexpr uint32_t kClearFrames = kOversampledLatency + 1024;

} // namespace

// The oversampler's inner stage: the module and what the rate adds, on the high-rate planes.
class OversampledPath::HighRate final : public chain::ChainStage {
public:
    // A call to process may bring at most `longest` frames; the copies get their size here so that
    // process need not allocate.
    HighRate(RateShaper& shaper, uint32_t channels, uint32_t longest)
        : shaper_(shaper), channels_(channels) {
        for (uint32_t c = 0; c < channels_; ++c) {
            in_[c].resize(longest);
        }
    }
    const SlotsOf* slots = nullptr; // null: silence, the module not called

    KERROW_REAL_TIME size_t process(std::span<float* const> planes, size_t frames,
                                    size_t) override {
        const auto n = static_cast<uint32_t>(frames);
        for (uint32_t c = 0; c < channels_; ++c) {
            if (slots == nullptr) {
                std::fill_n(planes[c], n, 0.0f);
                continue;
            }
            // The shaper is given separate input and output, so the plane is copied aside before
            // its result overwrites it.
            std::memcpy(in_[c].data(), planes[c], n * sizeof(float));
            shaper_.shape(*(*slots)[c], c, in_[c].data(), planes[c], n);
        }
        return frames;
    }

private:
    RateShaper& shaper_;
    uint32_t channels_;
    std::array<std::vector<float>, PluginChain::kMaxChannels> in_;
};

OversampledPath::OversampledPath(uint32_t channels, uint32_t factor, int32_t fadeFrames)
    : channels_(channels), shaper_(channels, factor, fadeFrames, factor * kChunk) {
    // The shaper and this inner stage must exist before the oversampler, which takes the stage by
    // reference and the shaper's held-back frames as its inner latency.
    high_ = std::make_unique<HighRate>(shaper_, channels_, factor * kChunk);
    stage_ = chain::makeSoxrOversampler({.factor = static_cast<int32_t>(factor),
                                         .channels = static_cast<int32_t>(channels),
                                         .block = static_cast<int32_t>(kChunk),
                                         .innerLatency = static_cast<int32_t>(shaper_.heldBack()),
                                         .shortBursts = true},
                                        *high_);
    for (uint32_t c = 0; c < channels_; ++c) {
        chunk_[c].resize(kStageRoom);
        planes_[c] = chunk_[c].data();
        ring_[c].assign(kRing, 0.0f);
    }
    // The ring holds zeros already, so counting them as ready is all the priming needed.
    ready_ = kOversampledLatency;
    silence(kWarmUpFrames);
}

OversampledPath::~OversampledPath() = default;

void OversampledPath::clear() {
    if (heard_) {
        silence(kClearFrames);
        heard_ = false;
    }
}

void OversampledPath::silence(uint32_t frames) {
    high_->slots = nullptr;
    // These buffers are allocated on every call, which keeps this off the real-time path. The loop
    // rounds up to whole pieces.
    const std::vector<float> zeros(PluginChain::kPiece, 0.0f);
    std::array<const float*, 2> in{zeros.data(), zeros.data()};
    std::vector<float> dropped(PluginChain::kPiece);
    std::array<float*, 2> out{dropped.data(), dropped.data()};
    for (uint32_t done = 0; done < frames; done += PluginChain::kPiece) {
        process(SlotsOf{}, in, out, PluginChain::kPiece);
    }
}

void OversampledPath::feed(const std::array<const float*, 2>& in, uint32_t n) {
    for (uint32_t done = 0; done < n;) {
        // With 20 frames waiting and n = 50, 12 complete a chunk, 32 make another and 6 wait for
        // the next call.
        const uint32_t take = std::min(n - done, kChunk - waiting_);
        for (uint32_t c = 0; c < channels_; ++c) {
            std::memcpy(planes_[c] + waiting_, in[c] + done, take * sizeof(float));
        }
        waiting_ += take;
        done += take;
        if (waiting_ < kChunk) {
            break;
        }
        waiting_ = 0;
        const size_t made =
            stage_->process(std::span<float* const>(planes_.data(), channels_), kChunk, kStageRoom);
        // Capped at the ring's free room, so that frames not yet read are not overwritten.
        const auto count = static_cast<uint32_t>(std::min<size_t>(made, kRing - ready_));
        for (uint32_t c = 0; c < channels_; ++c) {
            // Writing starts after the last ready frame and may wrap: with read_ 3000, ready_ 1000
            // and count 200, 96 frames go at the end and 104 at the start.
            const uint32_t at = (read_ + ready_) % kRing;
            const uint32_t first = std::min(count, kRing - at);
            std::memcpy(ring_[c].data() + at, planes_[c], first * sizeof(float));
            std::memcpy(ring_[c].data(), planes_[c] + first, (count - first) * sizeof(float));
        }
        ready_ += count;
    }
}

void OversampledPath::process(const SlotsOf& slots, const std::array<const float*, 2>& in,
                              const std::array<float*, 2>& out, uint32_t n) {
    // The first slot speaks for every channel: once it is set, the inner stage dereferences each
    // channel's slot.
    if (slots[0] != nullptr) {
        high_->slots = &slots;
        heard_ = true;
    }
    feed(in, n);
    // The pointer is to the caller's array, so it must not outlast this call.
    high_->slots = nullptr;
    // Never short by construction; should it be, silence keeps the count.
    const uint32_t count = std::min(n, ready_);
    for (uint32_t c = 0; c < channels_; ++c) {
        const uint32_t first = std::min(count, kRing - read_);
        std::memcpy(out[c], ring_[c].data() + read_, first * sizeof(float));
        std::memcpy(out[c] + first, ring_[c].data(), (count - first) * sizeof(float));
        std::fill(out[c] + count, out[c] + n, 0.0f);
    }
    read_ = (read_ + count) % kRing;
    ready_ -= count;
}

} // namespace kerrow::lv2
