// The bridge as an LV2 host drives it: its output against the module driven by our host core
// with the same curve text, bit for bit, at several block sizes, with and without a worker.

#include "host/lv2/curve_ports.h"
#include "host/validator/watches/allocation_counter.h"
#include "tests/host/lv2/bridge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::lv2_test {
namespace {

using lv2::CurveVolts;

struct BlockRun {
    const char* name;
    uint32_t block;
    Worker worker;
    bool inPlace;
};

class BridgeBlocks : public testing::TestWithParam<BlockRun> {};

TEST_P(BridgeBlocks, ShapesAsOurHostDoesWithTheCurveFromThePorts) {
    const BlockRun run = GetParam();
    const std::vector<float> in = testSignal();
    Bridge bridge({.map = true, .worker = run.worker});
    bridge.controls() = foldVolts();
    bridge.host().activate();
    const std::vector<float> out = bridge.shape(in, run.block, run.inPlace);
    EXPECT_TRUE(sameBits(out, shapedByOurHost(lv2::curveText(foldVolts()), in)));
}

INSTANTIATE_TEST_SUITE_P(Lv2, BridgeBlocks,
                         testing::Values(BlockRun{"one_sample", 1, Worker::InsideWork, false},
                                         BlockRun{"odd_block", 37, Worker::None, false},
                                         BlockRun{"long_block", 4096, Worker::Thread, true},
                                         BlockRun{"long_block_without_worker", 4096, Worker::None,
                                                  false}),
                         [](const auto& param) { return std::string(param.param.name); });

// A port moved while running reaches the sound in every way a host may run the worker. Points
// out of order go to the module as they are.
TEST(Bridge, PortChangesReachTheSoundInEveryHost) {
    const std::vector<float> in = testSignal();
    CurveVolts crossed = lv2::defaultVolts();
    crossed[9] = 1.5f; // x5 beyond x6
    const std::string text = lv2::curveText(crossed);
    ASSERT_NE(text.find("(-1.0,-1.0)(1.5,0.0)(1.0,1.0)"), std::string::npos);
    const std::vector<float> expected = shapedByOurHost(text, in);
    for (Worker worker : {Worker::None, Worker::Thread, Worker::InsideWork, Worker::InsideBoth}) {
        Bridge bridge({.map = true, .worker = worker});
        bridge.host().activate();
        bridge.shape(in, 256);
        bridge.controls() = crossed;
        bridge.host().run(0);
        bridge.host().settle();
        bridge.passCrossfade();
        EXPECT_TRUE(sameBits(bridge.shape(in, 256), expected))
            << "worker style " << static_cast<int>(worker);
    }
}

TEST(Bridge, PortValuesOutsideTheirRangesAreKeptWithinThem) {
    const std::vector<float> in = testSignal();
    Bridge bridge({.map = false, .worker = Worker::None});
    bridge.controls()[0] = 9.0f;                                    // y0
    bridge.controls()[1] = std::numeric_limits<float>::quiet_NaN(); // x1: its default
    bridge.controls()[2] = -1e30f;                                  // y1
    CurveVolts kept = lv2::defaultVolts();
    kept[0] = 5.0f;
    kept[2] = -5.0f;
    bridge.host().activate();
    EXPECT_TRUE(sameBits(bridge.shape(in, 512), shapedByOurHost(lv2::curveText(kept), in)));
}

// Whether the host offers a worker or not, a run that sees the curve change, the answer
// and the runs after it allocate nothing.
TEST(Bridge, RunAllocatesNothingWithOrWithoutAWorker) {
    const char* why = nullptr;
    ASSERT_TRUE(validator::watchAllocationsOf(KERROW_LV2_BINARY, &why)) << why;
    const std::vector<float> in = testSignal();
    for (Worker worker : {Worker::Thread, Worker::None}) {
        std::vector<float> out(in.size());
        Bridge bridge({.map = true, .worker = worker});
        PluginHost& host = bridge.host();
        host.connect(lv2::kAudioInPort, const_cast<float*>(in.data()));
        host.connect(lv2::kAudioOutPort, out.data());
        host.activate();
        host.run(64);
        for (const CurveVolts& volts : {foldVolts(), lv2::defaultVolts(), foldVolts()}) {
            bridge.controls() = volts;
            {
                const validator::AllocationWatch watch;
                host.runAudio(64);
                EXPECT_EQ(watch.count(), 0) << "the run that sees the change";
            }
            {
                const validator::AllocationWatch watch;
                host.settle(); // the answer, if any
                host.runAudio(kCrossfadeFrames);
                host.runAudio(static_cast<uint32_t>(in.size()));
                EXPECT_EQ(watch.count(), 0) << "the answer and the run after it";
            }
            EXPECT_TRUE(sameBits(out, shapedByOurHost(lv2::curveText(volts), in)))
                << "worker style " << static_cast<int>(worker);
        }
    }
}

TEST(Bridge, StateSavesTheCurveTextAndRestoresItIntoAnotherInstance) {
    const std::vector<float> in = testSignal();
    PluginHost::State saved;
    {
        Bridge bridge;
        bridge.controls() = foldVolts();
        bridge.host().activate();
        bridge.shape(in, 128);
        ASSERT_EQ(bridge.host().save(saved), LV2_STATE_SUCCESS);
    }
    EXPECT_EQ(saved[lv2::kCurveStateUri], lv2::curveText(foldVolts()));

    Bridge reopened;
    reopened.host().activate();
    reopened.shape(in, 128); // the ports at their defaults, as a host that keeps no port values
    ASSERT_EQ(reopened.host().restore(saved), LV2_STATE_SUCCESS);
    reopened.passCrossfade();
    EXPECT_TRUE(sameBits(reopened.shape(in, 128), shapedByOurHost(saved[lv2::kCurveStateUri], in)));
    PluginHost::State again;
    ASSERT_EQ(reopened.host().save(again), LV2_STATE_SUCCESS);
    EXPECT_EQ(again, saved);
}

// A rate that is none, or too high to count a glide's frames in, makes no instance; the
// rates around it make one that runs.
TEST(Bridge, InstantiatesOnlyAtARateItCanRunAt) {
    for (const double rate : {std::numeric_limits<double>::quiet_NaN(), 0.0, -48000.0,
                              std::numeric_limits<double>::infinity(), 1e12}) {
        EXPECT_THROW(PluginHost(KERROW_LV2_BINARY, KERROW_LV2_BUNDLE, {.sampleRate = rate}),
                     std::runtime_error)
            << rate;
    }
    for (const double rate : {1.0, 8000.0, 384000.0, 1.3e8}) {
        PluginHost host(KERROW_LV2_BINARY, KERROW_LV2_BUNDLE, {.sampleRate = rate});
        std::vector<float> audio(64, 0.1f);
        lv2::CurveVolts curve = lv2::defaultVolts();
        for (std::size_t i = 0; i < lv2::kCurvePortCount; ++i) {
            host.connect(lv2::curvePorts()[i].index, &curve[i]);
        }
        host.connect(lv2::kAudioInPort, audio.data());
        host.connect(lv2::kAudioOutPort, audio.data());
        host.activate();
        host.run(64);
        EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) {
            return std::isfinite(s);
        })) << rate;
    }
}

TEST(Bridge, StateNeedsTheHostsUridMap) {
    Bridge bridge({.map = false, .worker = Worker::None});
    PluginHost::State state;
    EXPECT_EQ(bridge.host().save(state), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(bridge.host().restore({{lv2::kCurveStateUri, "(0,0)"}}), LV2_STATE_ERR_NO_FEATURE);
}

} // namespace
} // namespace kerrow::lv2_test
