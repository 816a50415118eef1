// The stages around the module as ports: at neutral settings the module alone, bit for bit;
// settled, the command line's arithmetic; every move a glide without a step; the bypass on
// lv2:enabled; the meters; the stereo plug-in as two mono ones; a curve change a crossfade.

#include "host/chain/antiderivative_curve.h"
#include "host/core/module_library.h"
#include "host/core/session.h"
#include "host/lv2/chain_ports.h"
#include "host/validator/watches/allocation_counter.h"
#include "shaper/transfer_table.h"
#include "tests/host/lv2/bridge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kerrow::lv2_test {
namespace {

using lv2::ChainPortId;

constexpr uint32_t kGlideFrames = kRate / 100; // 10 ms

TEST(BridgeChain, AtNeutralSettingsTheModuleAloneBitForBit) {
    const std::vector<float> in = testSignal();
    for (Worker worker : {Worker::None, Worker::InsideWork}) {
        ChainBridge bridge(worker);
        bridge.curve() = foldVolts();
        bridge.host().activate();
        EXPECT_TRUE(
            sameBits(bridge.shape(in, 64), shapedByOurHost(lv2::curveText(foldVolts()), in)));
        // Moved away and back: once the glides settle, the module alone again.
        bridge.port(ChainPortId::Mix) = 30.0f;
        bridge.shape(in, 64);
        bridge.port(ChainPortId::Mix) = 100.0f;
        bridge.shape(in, 64);
        EXPECT_TRUE(
            sameBits(bridge.shape(in, 64), shapedByOurHost(lv2::curveText(foldVolts()), in)));
    }
}

// Every setting moved at once in the middle of a 1 kHz sine through a folding curve: no
// sample-to-sample step beyond the larger of the two settled outputs' own, plus their largest
// difference spread over the glide.
TEST(BridgeChain, SettingsGlideWithoutAStep) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 4);
    const std::size_t change = in.size() / 2;
    ChainBridge before;
    before.curve() = foldVolts();
    before.host().activate();
    const std::vector<float> from = before.shape(in, 100);
    ChainBridge after;
    after.curve() = foldVolts();
    after.port(ChainPortId::InGain) = 4.0f;
    after.port(ChainPortId::OutGain) = -6.0f;
    after.port(ChainPortId::Mix) = 40.0f;
    after.host().activate();
    const std::vector<float> to = after.shape(in, 100);

    ChainBridge moved;
    moved.curve() = foldVolts();
    moved.host().activate();
    const std::vector<float> out = moved.shape(in, 100, [&](std::size_t frame) {
        if (frame == change) {
            moved.port(ChainPortId::InGain) = 4.0f;
            moved.port(ChainPortId::OutGain) = -6.0f;
            moved.port(ChainPortId::Mix) = 40.0f;
        }
    });
    float difference = 0.0f;
    for (std::size_t i = change; i < change + kGlideFrames; ++i) {
        difference = std::max(difference, std::fabs(from[i] - to[i]));
    }
    const float own = std::max(largestStep(from, 0, in.size()), largestStep(to, 0, in.size()));
    EXPECT_LE(largestStep(out, change - 1, change + kGlideFrames + 1),
              own + difference / kGlideFrames * 2.0f);
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(change + kGlideFrames),
                           out.end(),
                           to.begin() + static_cast<std::ptrdiff_t>(change + kGlideFrames)))
        << "settled: as if set from the start";
}

TEST(BridgeChain, BypassIsAShortCrossfadeToTheInputUntouched) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 4);
    const std::size_t change = in.size() / 2;
    ChainBridge shaped;
    shaped.curve() = foldVolts();
    shaped.host().activate();
    const std::vector<float> wet = shaped.shape(in, 100);
    ChainBridge bridge;
    bridge.curve() = foldVolts();
    bridge.host().activate();
    const std::vector<float> out = bridge.shape(in, 100, [&](std::size_t frame) {
        if (frame == change) {
            bridge.port(ChainPortId::Enabled) = 0.0f;
        }
    });
    EXPECT_TRUE(
        std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(change), wet.begin()));
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(change + kGlideFrames),
                           out.end(),
                           in.begin() + static_cast<std::ptrdiff_t>(change + kGlideFrames)))
        << "bypassed: the input bit for bit";
    float difference = 0.0f;
    for (std::size_t i = change; i < change + kGlideFrames; ++i) {
        difference = std::max(difference, std::fabs(wet[i] - in[i]));
    }
    const float own = std::max(largestStep(wet, 0, in.size()), largestStep(in, 0, in.size()));
    EXPECT_LE(largestStep(out, change - 1, change + kGlideFrames + 1),
              own + difference / kGlideFrames * 2.0f);
}

TEST(BridgeChain, MetersShowEachRunsPeaks) {
    ChainBridge bridge;
    bridge.port(ChainPortId::OutGain) = -6.0f;
    bridge.host().activate();
    std::vector<float> in = sine(0.25f, 1000.0, 480);
    const std::vector<float> out = bridge.shape(in, 480);
    const auto peakDb = [](const std::vector<float>& samples) {
        float peak = 0.0f;
        for (float s : samples) {
            peak = std::max(peak, std::fabs(s));
        }
        return 20.0f * std::log10(peak);
    };
    EXPECT_NEAR(bridge.port(ChainPortId::InPeak), peakDb(in), 0.01);
    EXPECT_NEAR(bridge.port(ChainPortId::OutPeak), peakDb(out), 0.01);
    EXPECT_NEAR(bridge.port(ChainPortId::OutPeak), 20.0 * std::log10(0.25) - 6.0, 0.05);
    for (float peak = 4e-5f; peak < 20.0f; peak *= 1.37f) { // the meter's arithmetic alone
        bridge.shape({peak, -peak / 2}, 2);
        EXPECT_NEAR(bridge.port(ChainPortId::InPeak), 20.0 * std::log10(peak), 0.01) << peak;
    }
    bridge.shape(std::vector<float>(64, 0.0f), 64);
    EXPECT_EQ(bridge.port(ChainPortId::InPeak), lv2::kMeterFloorDb);
    // At neutral settings too, where the module runs alone.
    bridge.port(ChainPortId::OutGain) = 0.0f;
    bridge.shape(std::vector<float>(4096, 0.0f), 64);
    for (uint32_t block : {1u, 7u, 64u, 1000u}) {
        in = sine(0.2f, 1000.0, block);
        in.back() = -0.3f;
        const std::vector<float> shaped = bridge.shape(in, block);
        EXPECT_NEAR(bridge.port(ChainPortId::InPeak), 20.0 * std::log10(0.3), 0.01) << block;
        EXPECT_NEAR(bridge.port(ChainPortId::OutPeak), peakDb(shaped), 0.01) << block;
    }
    // The peak found wherever it lies in a block, a NaN beside it counting for none.
    for (uint32_t block : {9u, 31u, 32u, 33u, 100u, 4096u}) {
        for (uint32_t at : {0u, block / 2, block - 1}) {
            in.assign(block, 0.01f);
            in[at] = -0.4f;
            in[(at + 1) % block] = std::numeric_limits<float>::quiet_NaN();
            bridge.shape(in, block);
            EXPECT_NEAR(bridge.port(ChainPortId::InPeak), 20.0 * std::log10(0.4), 0.01)
                << block << " at " << at;
        }
    }
}

// Where the host lends one buffer for both, the input meter shows the input as it came, at
// neutral settings (the module alone) and with the chain at work.
TEST(BridgeChain, InPlaceTheInputMeterReadsTheInput) {
    ChainBridge bridge;
    bridge.curve() = foldVolts();
    bridge.host().activate();
    for (float mix : {100.0f, 50.0f}) {
        bridge.port(ChainPortId::Mix) = mix;
        bridge.shape(std::vector<float>(4096, 0.0f), 64);
        for (uint32_t block : {1u, 8u, 64u, 1000u}) {
            std::vector<float> buffer = sine(0.3f, 1000.0, block);
            buffer.back() = 0.3f;
            bridge.host().connect(lv2::kAudioInPort, buffer.data());
            bridge.host().connect(lv2::kAudioOutPort, buffer.data());
            bridge.host().run(block);
            float shaped = 0.0f;
            for (float s : buffer) {
                shaped = std::max(shaped, std::fabs(s));
            }
            ASSERT_GT(std::fabs(20.0f * std::log10(shaped) - 20.0f * std::log10(0.3f)), 0.1f);
            EXPECT_NEAR(bridge.port(ChainPortId::InPeak), 20.0 * std::log10(0.3), 0.01)
                << mix << " " << block;
            EXPECT_NEAR(bridge.port(ChainPortId::OutPeak), 20.0 * std::log10(shaped), 0.01)
                << mix << " " << block;
        }
    }
}

// Settled, with nothing moving, every run still writes every output port: a host may lend a
// port another buffer between runs.
TEST(BridgeChain, EveryRunWritesEveryOutputPort) {
    ChainBridge bridge;
    bridge.host().activate();
    bridge.shape(std::vector<float>(4096, 0.0f), 64);
    std::array<float, 4> fresh{};
    fresh.fill(std::numeric_limits<float>::quiet_NaN());
    bridge.host().connect(lv2::chainPortIndex(ChainPortId::InPeak), &fresh[0]);
    bridge.host().connect(lv2::chainPortIndex(ChainPortId::OutPeak), &fresh[1]);
    bridge.host().connect(lv2::chainPortIndex(ChainPortId::InLevel), &fresh[2]);
    bridge.host().connect(lv2::latencyPortIndex(1), &fresh[3]);
    bridge.shape(std::vector<float>(64, 0.25f), 64);
    EXPECT_NEAR(fresh[0], 20.0 * std::log10(0.25), 0.01);
    EXPECT_FALSE(std::isnan(fresh[1]));
    EXPECT_FLOAT_EQ(fresh[2], 2.5f);
    EXPECT_EQ(fresh[3], 0.0f);
}

// Where the input sits, for the editor's dot: the run's last sample in volts.
TEST(BridgeChain, TheInputLevelIsTheLastSampleInVolts) {
    ChainBridge bridge;
    bridge.host().activate();
    // Within +-10 V, NaN at 0, in blocks and one frame a call.
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (uint32_t block : {64u, 1u}) {
        for (const auto& [sample, volts] :
             {std::pair{0.25f, 2.5f}, std::pair{-0.05f, -0.5f}, std::pair{3.0f, 10.0f},
              std::pair{-3.0f, -10.0f}, std::pair{kInfinity, 10.0f}, std::pair{-kInfinity, -10.0f},
              std::pair{std::numeric_limits<float>::quiet_NaN(), 0.0f}, std::pair{0.0f, 0.0f}}) {
            bridge.shape(std::vector<float>(64, sample), block);
            EXPECT_FLOAT_EQ(bridge.port(ChainPortId::InLevel), volts) << sample << " " << block;
        }
    }
    // In place, the input as it came, not what the module wrote over it.
    bridge.curve() = foldVolts();
    bridge.shape(std::vector<float>(256, 0.0f), 64);
    for (bool settled : {false, true}) {
        bridge.port(ChainPortId::Mix) = settled ? 100.0f : 50.0f;
        std::vector<float> buffer(64, 0.25f);
        bridge.host().connect(lv2::kAudioInPort, buffer.data());
        bridge.host().connect(lv2::kAudioOutPort, buffer.data());
        bridge.host().run(64);
        ASSERT_NE(buffer[63], 0.25f);
        EXPECT_FLOAT_EQ(bridge.port(ChainPortId::InLevel), 2.5f) << settled;
        bridge.shape(std::vector<float>(1024, 0.0f), 64);
    }
}

// A curve change on a 1 kHz sine, from the ports or a restore, in every worker style, with the
// host's buffers apart or one: a crossfade of kCrossfadeFrames, no sample-to-sample step beyond
// the larger of the two curves' own plus their largest difference over its length, and the new
// curve's samples bit for bit from its end on. Blocks of 44 put the change at a crest, where
// the curves lie far apart.
TEST(BridgeChain, CurveChangesCrossfadeWithoutAStep) {
    struct Change {
        const char* name;
        Worker worker;
        bool restore;
        bool inPlace;
        bool antialias;
    };
    constexpr uint32_t kBlock = 44;
    constexpr std::size_t kAt = 110 * kBlock;
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 5);
    const std::string foldText = lv2::curveText(foldVolts());
    // Each curve from the start, plain and anti-aliased.
    const auto throughout = [&](const lv2::CurveVolts& volts, bool antialias) {
        ChainBridge bridge;
        bridge.curve() = volts;
        bridge.antialias() = antialias ? 1.0f : 0.0f;
        bridge.host().activate();
        return bridge.shape(in, kBlock);
    };

    for (const Change& change :
         {Change{"port, no worker", Worker::None, false, false, false},
          Change{"port, no worker, in place", Worker::None, false, true, false},
          Change{"port, worker thread", Worker::Thread, false, false, false},
          Change{"port, work inside", Worker::InsideWork, false, true, false},
          Change{"restore, no worker", Worker::None, true, false, false},
          Change{"restore, all inside", Worker::InsideBoth, true, true, false},
          Change{"anti-aliased, port, no worker", Worker::None, false, true, true},
          Change{"anti-aliased, restore, work inside", Worker::InsideWork, true, false, true}}) {
        SCOPED_TRACE(change.name);
        const std::vector<float> from = throughout(lv2::defaultVolts(), change.antialias);
        const std::vector<float> to = throughout(foldVolts(), change.antialias);
        if (!change.antialias) {
            ASSERT_TRUE(sameBits(from, shapedByOurHost(lv2::curveText(lv2::defaultVolts()), in)));
            ASSERT_TRUE(sameBits(to, shapedByOurHost(foldText, in)));
        }
        float difference = 0.0f;
        for (std::size_t i = 0; i < in.size(); ++i) {
            difference = std::max(difference, std::fabs(from[i] - to[i]));
        }
        const float own = std::max(largestStep(from, 0, in.size()), largestStep(to, 0, in.size()));
        const float bound = own + difference / kCrossfadeFrames;
        ASSERT_GT(std::fabs(to[kAt] - from[kAt - 1]), 4.0f * bound) << "a switch would click";

        ChainBridge bridge(change.worker);
        bridge.antialias() = change.antialias ? 1.0f : 0.0f;
        bridge.host().activate();
        std::vector<float> input = in;
        std::vector<float> out = in;
        for (std::size_t done = 0; done < in.size(); done += kBlock) {
            if (done == kAt && change.restore) {
                ASSERT_EQ(bridge.host().restore({{lv2::kCurveStateUri, foldText}}),
                          LV2_STATE_SUCCESS);
            } else if (done == kAt) {
                bridge.curve() = foldVolts();
            } else if (done == kAt + kBlock) {
                bridge.host().settle();
            }
            const auto count =
                static_cast<uint32_t>(std::min<std::size_t>(kBlock, in.size() - done));
            bridge.host().connect(lv2::kAudioInPort, (change.inPlace ? out : input).data() + done);
            bridge.host().connect(lv2::kAudioOutPort, out.data() + done);
            bridge.host().run(count);
        }
        EXPECT_LE(largestStep(out, 0, in.size()), bound + 1e-6f);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + kAt, from.begin())) << "before";
        constexpr std::size_t kSettled = kAt + 3 * kBlock;
        EXPECT_TRUE(std::equal(out.begin() + kSettled, out.end(), to.begin() + kSettled))
            << "after the crossfade";
    }
}

// The anti-aliasing switch: off, the module's samples bit for bit; on, the curve's average
// over the input's path, one sample late, as the chain's stage gives it from the module's
// table; switched in the middle of a 1 kHz sine through a folding curve, a crossfade without a
// step, then the anti-aliased samples as if on from the start.
TEST(BridgeChain, TheAntialiasingSwitch) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 5);
    const auto through = [&](const lv2::CurveVolts& volts, float antialias) {
        ChainBridge bridge;
        bridge.curve() = volts;
        bridge.antialias() = antialias;
        bridge.host().activate();
        return bridge.shape(in, 100);
    };
    const std::vector<float> plain = through(foldVolts(), 0.0f);
    EXPECT_TRUE(sameBits(plain, shapedByOurHost(lv2::curveText(foldVolts()), in)));
    // The stage over the table the module builds for the fold.
    std::string error;
    const auto library = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
    ASSERT_NE(library, nullptr) << error;
    host::SharedTables tables;
    host::Session session(*library, tables, {.curve = lv2::curveText(foldVolts())});
    char name[kTableNameSize];
    formatTableName(name, 0);
    const host::SharedTable* table = tables.find(name);
    ASSERT_NE(table, nullptr);
    chain::AntiderivativeCurve stage;
    stage.setTable(table->entries());
    std::vector<float> expected(in.size());
    stage.process(in, expected);
    const std::vector<float> averaged = through(foldVolts(), 1.0f);
    EXPECT_TRUE(sameBits(averaged, expected));

    constexpr std::size_t kAt = 4840; // at a crest, where the two lie apart
    float difference = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        difference = std::max(difference, std::fabs(plain[i] - averaged[i]));
    }
    const float own =
        std::max(largestStep(plain, 0, in.size()), largestStep(averaged, 0, in.size()));
    for (const float on : {1.0f, 0.0f}) {
        SCOPED_TRACE(on != 0.0f ? "switched on" : "switched off");
        ChainBridge bridge;
        bridge.curve() = foldVolts();
        bridge.antialias() = 1.0f - on;
        bridge.host().activate();
        const std::vector<float> out = bridge.shape(in, 44, [&](std::size_t frame) {
            if (frame == kAt) {
                bridge.antialias() = on;
            }
        });
        EXPECT_LE(largestStep(out, 0, in.size()), own + difference / kCrossfadeFrames + 1e-6f);
        const std::vector<float>& after = on != 0.0f ? averaged : plain;
        constexpr std::size_t kSettled = kAt + 2 * 44;
        EXPECT_TRUE(std::equal(out.begin() + kSettled, out.end(), after.begin() + kSettled));
    }
}

TEST(BridgeChain, RunAllocatesNothingWhileSettingsGlide) {
    const char* why = nullptr;
    ASSERT_TRUE(validator::watchAllocationsOf(KERROW_LV2_BINARY, &why)) << why;
    const std::vector<float> in = sine(0.45f, 1000.0, 4096);
    std::vector<float> out(in.size());
    ChainBridge bridge;
    bridge.host().connect(lv2::kAudioInPort, const_cast<float*>(in.data()));
    bridge.host().connect(lv2::kAudioOutPort, out.data());
    bridge.host().activate();
    bridge.host().run(64);
    bridge.port(ChainPortId::DcBlock) = 1.0f;
    bridge.port(ChainPortId::Mix) = 50.0f;
    bridge.port(ChainPortId::Enabled) = 0.0f;
    bridge.antialias() = 1.0f;
    const validator::AllocationWatch watch;
    for (int i = 0; i < 8; ++i) {
        bridge.host().runAudio(static_cast<uint32_t>(in.size()));
    }
    EXPECT_EQ(watch.count(), 0);
}

// The stereo plug-in: each channel as the mono one shapes it, through the same settings.
TEST(BridgeChain, StereoIsTwoMonoChannels) {
    const std::vector<float> left = sine(0.45f, 1000.0, 4800);
    const std::vector<float> right = sine(0.3f, 300.0, 4800);
    const auto mono = [](const std::vector<float>& in) {
        ChainBridge bridge;
        bridge.curve() = foldVolts();
        bridge.port(ChainPortId::InGain) = 3.0f;
        bridge.port(ChainPortId::DcBlock) = 1.0f;
        bridge.host().activate();
        return bridge.shape(in, 256);
    };
    ChainBridge stereo(Worker::InsideWork, 2);
    stereo.curve() = foldVolts();
    stereo.port(ChainPortId::InGain) = 3.0f;
    stereo.port(ChainPortId::DcBlock) = 1.0f;
    stereo.host().activate();
    const auto [leftOut, rightOut] = stereo.shapeStereo(left, right, 256);
    EXPECT_TRUE(sameBits(leftOut, mono(left)));
    EXPECT_TRUE(sameBits(rightOut, mono(right)));
}

} // namespace
} // namespace kerrow::lv2_test
