/*
 * Runs a stereo chain with 8x oversampling, DC blocking and a partial dry mix through warm-up
 * blocks, then counts allocations around each further block until about a second at 48 kHz has
 * gone in. The output is counted as well, so a chain that allocates nothing because it yields
 * nothing still fails.
 */
#include "host/chain/shaping_chain.h"
#include "host/chain/soxr_oversampler.h"
#include "host/validator/watches/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kerrow::chain {
namespace {

void makeOversampler(const OversamplerSettings& settings, ChainStage& inner,
                     std::unique_ptr<ChainStage>& made) {
    made = makeSoxrOversampler(settings, inner);
}

// Once the chain has run for a while, a processing call allocates nothing: not the modules,
// not the resamplers, not the queues between them.
TEST(ShapingChain, OversamplingAllocatesNothingOnceRunning) {
    constexpr size_t kChannels = 2;
    constexpr size_t kBlock = 512;
    ShapingChain::Settings settings;
    settings.rack = {KERROW_LIBRARY_PATH, kChannels, 48000, kBlock, "(-5,-5)(5,5)"};
    settings.oversample = 8;
    settings.dcBlock = true;
    settings.mixPercent = 70.0;
    ShapingChain chain(settings, &makeOversampler);
    chain.start();

    std::vector<std::vector<float>> samples(kChannels, std::vector<float>(kBlock));
    std::vector<float*> planes;
    for (auto& plane : samples) {
        planes.push_back(plane.data());
    }
    size_t at = 0;
    // The phase runs on through `at`, so warm-up and measured blocks form one unbroken sine.
    // Refilling the planes before each call keeps earlier contents from coming back as input.
    auto feed = [&] {
        for (auto& plane : samples) {
            for (size_t i = 0; i < kBlock; ++i) {
                plane[i] = 0.4f * static_cast<float>(std::sin(0.01 * static_cast<double>(at + i)));
            }
        }
        at += kBlock;
        return chain.process(planes, kBlock, kBlock);
    };
    for (int warm = 0; warm < 20; ++warm) {
        feed();
    }
    size_t out = 0;
    int64_t allocations = 0;
    for (size_t frames = 0; frames < 48000; frames += kBlock) {
        const validator::AllocationWatch watch;
        out += feed();
        allocations += watch.count();
    }
    EXPECT_EQ(allocations, 0);
    // 94 measured blocks put in 48128 frames, so up to 1127 may be missing from the output.
    EXPECT_GT(out, 47000u) << "the chain gave hardly anything";
}

} // namespace
} // namespace kerrow::chain
