// The bridge under every way a host may run its worker, through what a session does to it:
// automation, restores, deactivate and activate with work still queued, NaN on ports and in
// texts, and saves from other threads beside several instances. After each change, every
// block from the one after the change on is held against an instance that had the expected
// curve from the start, from the end of the crossfade into it onward.

#include "host/lv2/curve_ports.h"
#include "tests/host/lv2/bridge_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kerrow::lv2_test {
namespace {

using lv2::CurveVolts;

constexpr std::size_t kY0 = 0; // indices into the curve's ports
constexpr std::size_t kX5 = 9;
constexpr std::size_t kY5 = 10;
constexpr uint32_t kBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

CurveVolts with(CurveVolts volts, std::size_t port, float value) {
    volts[port] = value;
    return volts;
}

// The whole sweep in one block, so that every point of the curve is heard.
std::vector<float> sweepBlock() {
    const std::vector<float> signal = testSignal();
    std::vector<float> in(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        in[i] = signal[i * 6000 / kBlock];
    }
    return in;
}

// One instance in a session, fed the test signal in blocks.
class SessionRun {
public:
    explicit SessionRun(Worker worker) : bridge_({.map = true, .worker = worker}) {
        bridge_.host().connect(lv2::kAudioInPort, in_.data());
        bridge_.host().connect(lv2::kAudioOutPort, out_.data());
        bridge_.host().activate();
    }
    PluginHost& host() { return bridge_.host(); }
    CurveVolts& controls() { return bridge_.controls(); }

    // The block that sees a change (its sound may still be the old curve's), the work
    // finished, a block for the crossfade into the new curve, then three blocks against an
    // instance that had `expected` all along.
    void expectPlays(const CurveVolts& expected, const std::string& why) {
        SCOPED_TRACE(why);
        host().run(kBlock);
        host().settle();
        host().run(kBlock);
        Bridge reference({.map = true, .worker = Worker::None});
        reference.controls() = expected;
        reference.host().activate();
        for (int block = 0; block < 3; ++block) {
            host().run(kBlock);
            EXPECT_TRUE(sameBits(out_, reference.shape(in_, kBlock))) << "block " << block;
        }
    }

private:
    Bridge bridge_;
    std::vector<float> in_ = sweepBlock();
    std::vector<float> out_ = std::vector<float>(kBlock);
};

class BridgeWorkers : public testing::TestWithParam<Worker> {};

// A DAW's export automates y5 from 0 to 3 to -2 to 1 V: every step reaches the sound.
TEST_P(BridgeWorkers, EveryAutomatedChangeReachesTheSound) {
    SessionRun session(GetParam());
    session.expectPlays(lv2::defaultVolts(), "the defaults");
    for (float y5 : {0.0f, 3.0f, -2.0f, 1.0f, 1.0f, -5.0f}) {
        session.controls()[kY5] = y5;
        session.expectPlays(with(lv2::defaultVolts(), kY5, y5), "y5 = " + std::to_string(y5));
    }
}

// The ports are the truth; a restored text sets them, so it lasts when another port moves;
// NaN is the port's default on a port and in a text alike.
TEST_P(BridgeWorkers, ARestoredTextSetsThePortsAndNaNIsTheDefault) {
    SessionRun session(GetParam());
    session.controls()[kY5] = 2.0f;
    session.expectPlays(with(lv2::defaultVolts(), kY5, 2.0f), "a port moved before");
    ASSERT_EQ(session.host().restore({{lv2::kCurveStateUri, lv2::curveText(foldVolts())}}),
              LV2_STATE_SUCCESS);
    session.expectPlays(foldVolts(), "the restored text");
    session.controls()[kX5] = 0.5f;
    CurveVolts expected = with(foldVolts(), kX5, 0.5f);
    session.expectPlays(expected, "one port moved after the restore");

    std::string text = lv2::curveText(foldVolts());
    ASSERT_EQ(text.substr(0, 11), "(-5.0,1.0)(");
    text.replace(0, 10, "(-5.0, NaN)");
    ASSERT_EQ(session.host().restore({{lv2::kCurveStateUri, text}}), LV2_STATE_SUCCESS);
    expected = with(foldVolts(), kY0, lv2::curvePorts()[kY0].fallback);
    session.expectPlays(expected, "nan in a restored text");
    PluginHost::State saved;
    ASSERT_EQ(session.host().save(saved), LV2_STATE_SUCCESS);
    EXPECT_EQ(saved[lv2::kCurveStateUri], lv2::curveText(expected));

    session.controls()[kY5] = kNaN;
    session.expectPlays(with(expected, kY5, lv2::curvePorts()[kY5].fallback), "NaN on a port");
}

// Work the worker has not yet done when the host deactivates, moves a port and activates
// again answers late; the curve the ports hold after activate stays.
TEST_P(BridgeWorkers, WorkQueuedAcrossDeactivateDoesNotBringBackTheOldCurve) {
    SessionRun session(GetParam());
    session.host().hold(true);
    session.controls()[kY5] = -1.0f;
    session.host().runAudio(kBlock);
    session.host().deactivate();
    session.controls()[kY5] = 4.0f;
    session.host().activate();
    session.host().hold(false);
    session.expectPlays(with(lv2::defaultVolts(), kY5, 4.0f), "after activate");
    session.controls()[kY0] = 1.0f;
    session.expectPlays(with(with(lv2::defaultVolts(), kY5, 4.0f), kY0, 1.0f), "a change after");
}

std::string workerName(const testing::TestParamInfo<Worker>& info) {
    switch (info.param) {
    case Worker::None:
        return "none";
    case Worker::Thread:
        return "thread";
    case Worker::InsideWork:
        return "inside_work";
    case Worker::InsideBoth:
        return "inside_both";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Lv2, BridgeWorkers,
                         testing::Values(Worker::None, Worker::Thread, Worker::InsideWork,
                                         Worker::InsideBoth),
                         workerName);

// Several instances each on a thread of its own with a worker thread each, their curves
// saved from yet another thread all the while: every save is a whole curve the instance
// was given, and each instance ends on its last one.
TEST(BridgeWorkersSideBySide, SavesBesideRunsSeeWholeCurves) {
    constexpr int kInstances = 4;
    constexpr int kChanges = 200;
    const auto curveAt = [](int instance, int change) {
        CurveVolts volts = change % 2 == 0 ? foldVolts() : lv2::defaultVolts();
        volts[kY5] = static_cast<float>(instance) * 0.5f - 1.0f;
        return volts;
    };
    std::vector<std::unique_ptr<Bridge>> bridges;
    std::vector<std::set<std::string>> allowed(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        bridges.push_back(std::make_unique<Bridge>(PluginHost::Offer{.worker = Worker::Thread}));
        allowed[i] = {lv2::curveText(lv2::defaultVolts()), lv2::curveText(curveAt(i, 0)),
                      lv2::curveText(curveAt(i, 1))};
        bridges[i]->host().activate();
    }
    std::atomic<int> running = kInstances;
    std::vector<std::thread> audio;
    for (int i = 0; i < kInstances; ++i) {
        audio.emplace_back([&, i] {
            const std::vector<float> in = testSignal();
            for (int change = 0; change < kChanges; ++change) {
                bridges[i]->controls() = curveAt(i, change);
                bridges[i]->shape(std::vector<float>(in.begin(), in.begin() + 256), 64);
            }
            --running;
        });
    }
    int saves = 0;
    while (running > 0 || saves < kInstances) {
        for (int i = 0; i < kInstances; ++i) {
            PluginHost::State saved;
            ASSERT_EQ(bridges[i]->host().save(saved), LV2_STATE_SUCCESS);
            EXPECT_EQ(allowed[i].count(saved[lv2::kCurveStateUri]), 1U)
                << saved[lv2::kCurveStateUri];
            ++saves;
        }
    }
    for (auto& thread : audio) {
        thread.join();
    }
    const std::vector<float> in = testSignal();
    for (int i = 0; i < kInstances; ++i) {
        for (int twice = 0; twice < 2; ++twice) { // the answer still out, then the last change
            bridges[i]->host().run(0);
            bridges[i]->host().settle();
        }
        bridges[i]->passCrossfade();
        EXPECT_TRUE(sameBits(bridges[i]->shape(in, 1024),
                             shapedByOurHost(lv2::curveText(curveAt(i, kChanges - 1)), in)))
            << "instance " << i;
    }
}

} // namespace
} // namespace kerrow::lv2_test
