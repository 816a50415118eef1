// The bridge as an LV2 host drives it: its output against the module driven by our host core
// with the same curve text, bit for bit, at several block sizes, with and without a worker.

#include "host/core/module_library.h"
#include "host/core/session.h"
#include "host/lv2/curve_ports.h"
#include "host/validator/watches/allocation_counter.h"
#include "tests/host/lv2/plugin_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::lv2_test {
namespace {

using lv2::CurveVolts;

std::vector<float> testSignal() {
    std::vector<float> signal;
    for (int i = 0; i <= 6000; ++i) {
        signal.push_back(-0.6f + 1.2f * static_cast<float>(i) / 6000.0f);
    }
    for (float special :
         {0.0f, -0.0f, 0.5f, -0.5f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        signal.push_back(special);
    }
    return signal;
}

// The module with this curve through our own host, the way `kerrow shape` drives it.
std::vector<float> shapedByOurHost(const std::string& curveText, const std::vector<float>& in) {
    std::string error;
    auto library = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
    EXPECT_NE(library, nullptr) << error;
    host::SharedTables tables;
    host::Session session(*library, tables, {});
    session.setPinText(session.pinIndex("shape"), curveText);
    session.setInputStatus(PinStatus::Streaming);
    std::vector<float> out(in.size());
    session.process(in, out);
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

CurveVolts foldVolts() {
    return lv2::curveVolts("(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                           "(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)");
}

// A plug-in instance with its ports on buffers of this fixture.
class Bridge {
public:
    explicit Bridge(PluginHost::Offer offer = {})
        : host_(KERROW_LV2_BINARY, KERROW_LV2_BUNDLE, offer), controls_(lv2::defaultVolts()) {
        for (std::size_t i = 0; i < lv2::kCurvePortCount; ++i) {
            host_.connect(lv2::curvePorts()[i].index, &controls_[i]);
        }
    }
    PluginHost& host() { return host_; }
    CurveVolts& controls() { return controls_; }

    // The whole input in runs of `block` samples, an empty run between each two.
    std::vector<float> shape(const std::vector<float>& in, uint32_t block, bool inPlace = false) {
        std::vector<float> out = in;
        std::vector<float> input = in;
        for (std::size_t done = 0; done < in.size();) {
            const auto count =
                static_cast<uint32_t>(std::min<std::size_t>(block, in.size() - done));
            host_.connect(lv2::kAudioInPort, (inPlace ? out.data() : input.data()) + done);
            host_.connect(lv2::kAudioOutPort, out.data() + done);
            host_.run(count);
            host_.run(0);
            done += count;
        }
        return out;
    }

private:
    PluginHost host_;
    CurveVolts controls_;
};

struct BlockRun {
    const char* name;
    uint32_t block;
    bool worker;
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
                         testing::Values(BlockRun{"one_sample", 1, true, false},
                                         BlockRun{"odd_block", 37, false, false},
                                         BlockRun{"long_block", 4096, true, true},
                                         BlockRun{"long_block_without_worker", 4096, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// A port moved while running reaches the sound: at once without a worker, after the worker's
// answer with one. Points out of order go to the module as they are.
TEST(Bridge, PortChangesReachTheSoundInEitherHost) {
    const std::vector<float> in = testSignal();
    CurveVolts crossed = lv2::defaultVolts();
    crossed[9] = 1.5f; // x5 beyond x6
    const std::string text = lv2::curveText(crossed);
    ASSERT_NE(text.find("(-1.0,-1.0)(1.5,0.0)(1.0,1.0)"), std::string::npos);
    const std::vector<float> expected = shapedByOurHost(text, in);
    for (bool worker : {false, true}) {
        Bridge bridge({.map = true, .worker = worker});
        bridge.host().activate();
        bridge.shape(in, 256);
        bridge.controls() = crossed;
        EXPECT_TRUE(sameBits(bridge.shape(in, 256), expected)) << "worker " << worker;
    }
}

TEST(Bridge, PortValuesOutsideTheirRangesAreKeptWithinThem) {
    const std::vector<float> in = testSignal();
    Bridge bridge({.map = false, .worker = false});
    bridge.controls()[0] = 9.0f;                                    // y0
    bridge.controls()[1] = std::numeric_limits<float>::quiet_NaN(); // x1: its default
    bridge.controls()[2] = -1e30f;                                  // y1
    CurveVolts kept = lv2::defaultVolts();
    kept[0] = 5.0f;
    kept[2] = -5.0f;
    bridge.host().activate();
    EXPECT_TRUE(sameBits(bridge.shape(in, 512), shapedByOurHost(lv2::curveText(kept), in)));
}

TEST(Bridge, RunAllocatesNothingWithAWorkerEvenWhenTheCurveChanges) {
    const char* why = nullptr;
    ASSERT_TRUE(validator::watchAllocationsOf(KERROW_LV2_BINARY, &why)) << why;
    const std::vector<float> in = testSignal();
    std::vector<float> out(in.size());
    Bridge bridge;
    PluginHost& host = bridge.host();
    host.connect(lv2::kAudioInPort, const_cast<float*>(in.data()));
    host.connect(lv2::kAudioOutPort, out.data());
    host.activate();
    host.run(64);
    bridge.controls() = foldVolts();
    {
        const validator::AllocationWatch watch;
        host.runAudio(static_cast<uint32_t>(in.size()));
        EXPECT_EQ(watch.count(), 0) << "the run that sees the change";
    }
    host.work();
    {
        const validator::AllocationWatch watch;
        host.answer();
        host.runAudio(static_cast<uint32_t>(in.size()));
        EXPECT_EQ(watch.count(), 0) << "the answer and the run after it";
    }
    EXPECT_TRUE(sameBits(out, shapedByOurHost(lv2::curveText(foldVolts()), in)));

    // Without a worker the run rebuilds in place, and the watch sees the library copy the text.
    Bridge alone({.map = true, .worker = false});
    alone.host().connect(lv2::kAudioInPort, const_cast<float*>(in.data()));
    alone.host().connect(lv2::kAudioOutPort, out.data());
    alone.host().activate();
    alone.controls() = foldVolts();
    const validator::AllocationWatch watch;
    alone.host().runAudio(64);
    EXPECT_GT(watch.count(), 0);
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
    EXPECT_TRUE(sameBits(reopened.shape(in, 128), shapedByOurHost(saved[lv2::kCurveStateUri], in)));
    PluginHost::State again;
    ASSERT_EQ(reopened.host().save(again), LV2_STATE_SUCCESS);
    EXPECT_EQ(again, saved);
}

TEST(Bridge, StateNeedsTheHostsUridMap) {
    Bridge bridge({.map = false, .worker = false});
    PluginHost::State state;
    EXPECT_EQ(bridge.host().save(state), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(bridge.host().restore({{lv2::kCurveStateUri, "(0,0)"}}), LV2_STATE_ERR_NO_FEATURE);
}

} // namespace
} // namespace kerrow::lv2_test
