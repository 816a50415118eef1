// Oversampling on a port: the latency port as an impulse measures it, at every factor, with
// and without anti-aliasing, in blocks of 1, 37 and 4096; the samples of the chain room's
// oversampled chain, as late as reported; the dry paths lined up; a factor change without a
// step and without an allocation.

#include "host/chain/shaping_chain.h"
#include "host/chain/soxr_oversampler.h"
#include "host/lv2/chain_ports.h"
#include "host/lv2/oversampled_path.h"
#include "host/validator/watches/allocation_counter.h"
#include "tests/host/lv2/bridge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace kerrow::lv2_test {
namespace {

using lv2::ChainPortId;

constexpr uint32_t kPathFadeFrames = kRate / 100; // 10 ms
constexpr std::array<uint32_t, 5> kFactors{1, 2, 4, 8, 16};

// An instance at `factor` times the rate, with the switch as given.
class Plugin : public ChainBridge {
public:
    explicit Plugin(uint32_t factor = 1, bool antialias = false, Worker worker = Worker::InsideWork,
                    uint32_t channels = 1)
        : ChainBridge(worker, channels) {
        this->factor() = static_cast<float>(factor);
        this->antialias() = antialias ? 1.0f : 0.0f;
    }
};

std::size_t peakAt(const std::vector<float>& samples) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[at])) {
            at = i;
        }
    }
    return at;
}

// A host may send any number: the factor offered nearest, up from halfway; 1 for NaN.
TEST(BridgeOversampling, PortValuesTakeTheNearestFactor) {
    for (const auto& [value, factor] :
         {std::pair{std::numeric_limits<float>::quiet_NaN(), 1u}, std::pair{-3.0f, 1u},
          std::pair{0.0f, 1u}, std::pair{1.0f, 1u}, std::pair{1.4f, 1u}, std::pair{2.0f, 2u},
          std::pair{3.0f, 4u}, std::pair{5.0f, 4u}, std::pair{7.0f, 8u}, std::pair{12.0f, 16u},
          std::pair{16.0f, 16u}, std::pair{std::numeric_limits<float>::infinity(), 16u}}) {
        EXPECT_EQ(lv2::oversamplingFactor(value), factor) << value;
    }
}

// What the host would measure: an impulse through the straight curve comes out where the
// latency port says, at every factor, switch on or off, in every block size.
TEST(BridgeOversampling, TheLatencyPortIsTheImpulsesDelay) {
    // Short and smooth, so that the averages of the anti-aliasing keep its peak's place.
    constexpr std::size_t kImpulseAt = 3001;
    std::vector<float> impulse(kImpulseAt + lv2::kOversampledLatency + 1000, 0.0f);
    for (int i = -4; i <= 4; ++i) {
        impulse[kImpulseAt + i] =
            static_cast<float>(0.2 + 0.2 * std::cos(std::numbers::pi * i / 5.0));
    }
    for (const uint32_t factor : kFactors) {
        for (const bool antialias : {false, true}) {
            for (const uint32_t block : {1u, 37u, 4096u}) {
                SCOPED_TRACE(testing::Message() << "factor " << factor << ", antialias "
                                                << antialias << ", blocks of " << block);
                Plugin plugin(factor, antialias);
                plugin.host().activate();
                const std::vector<float> out = plugin.shape(impulse, block);
                const uint32_t expected =
                    factor > 1 ? lv2::kOversampledLatency : (antialias ? 1 : 0);
                EXPECT_EQ(plugin.latency(), static_cast<float>(expected));
                EXPECT_EQ(peakAt(out), kImpulseAt + expected);
            }
        }
    }
}

// The queue in front of each path never runs dry: a held level comes out unbroken from the
// latency on, over long enough for the resamplers' bursts to have reached their largest
// (at 16 times, first after 1.39 x 10^6 frames). Silence in a gap would mean the latency
// reported is no longer the one heard.
TEST(BridgeOversampling, AHeldLevelComesThroughWithoutAGap) {
    constexpr std::size_t kFrames = 1500000;
    constexpr float kLevel = 0.25f; // 2.5 V, on the straight curve
    const std::vector<float> held(kFrames, kLevel);
    for (const uint32_t factor : {2u, 4u, 8u, 16u}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        Plugin plugin(factor);
        plugin.host().activate();
        const std::vector<float> out = plugin.shape(held, 512);
        // After the resamplers' rise to the level, well within 2000 frames.
        const std::size_t settled = lv2::kOversampledLatency + 2000;
        const auto [low, high] = std::minmax_element(out.begin() + settled, out.end());
        EXPECT_NEAR(*low, kLevel, 1e-3); // the table's entry there, not quite 0.25
        EXPECT_LE(*high - *low, 1e-6f);
    }
}

// The chain room's chain with the same settings, as `kerrow shape` runs it.
std::vector<float> shapedByTheChain(const std::vector<float>& in, const std::string& curve,
                                    uint32_t factor, bool antialias, double mixPercent) {
    chain::ShapingChain::Settings settings;
    settings.rack = {KERROW_LIBRARY_PATH, 1, static_cast<int32_t>(kRate), 512, curve};
    settings.oversample = static_cast<int32_t>(factor);
    settings.antialias = antialias;
    settings.mixPercent = mixPercent;
    chain::ShapingChain chain(settings, [](const chain::OversamplerSettings& oversampling,
                                           chain::ChainStage& inner,
                                           std::unique_ptr<chain::ChainStage>& made) {
        made = chain::makeSoxrOversampler(oversampling, inner);
    });
    chain.start();
    std::vector<float> out;
    std::vector<float> block(512);
    float* plane = block.data();
    for (std::size_t done = 0; done < in.size(); done += block.size()) {
        const std::size_t n = std::min(block.size(), in.size() - done);
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(done), n, block.begin());
        const std::size_t made = chain.process({&plane, 1}, n, block.size());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made));
    }
    for (std::size_t made; (made = chain.drain({&plane, 1}, block.size())) > 0;) {
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made));
    }
    return out;
}

// The plug-in gives the chain room's samples (those of `kerrow shape`, with `--oversample`
// and `--antialias` alike) as late as it reports, the dry input of a mix as late. At the
// host's rate, bit for bit; oversampled, within kStartBound
// over the first frames, where the plug-in's resamplers have heard silence before the input
// and the command line's nothing, and within kLaterBound after (the resamplers' transforms
// fall otherwise on the stream, which moves a last bit here and there).
TEST(BridgeOversampling, GivesTheCommandLinesSamplesAsLateAsReported) {
    constexpr std::size_t kStart = 512;
    constexpr float kStartBound = 5e-3f;
    constexpr float kLaterBound = 1e-9f;
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 4);
    for (const uint32_t factor : {1u, 2u, 8u, 16u}) {
        for (const bool antialias : {false, true}) {
            for (const float mix : {100.0f, 60.0f}) {
                SCOPED_TRACE(testing::Message() << "factor " << factor << ", antialias "
                                                << antialias << ", mix " << mix);
                const std::vector<float> expected =
                    shapedByTheChain(in, lv2::curveText(foldVolts()), factor, antialias, mix);
                ASSERT_EQ(expected.size(), in.size());
                Plugin plugin(factor, antialias);
                plugin.curve() = foldVolts();
                plugin.port(ChainPortId::Mix) = mix;
                plugin.host().activate();
                const std::vector<float> out = plugin.shape(in, 100);
                const std::size_t late =
                    factor > 1 ? lv2::kOversampledLatency : (antialias ? 1 : 0);
                EXPECT_EQ(plugin.latency(), static_cast<float>(late));
                float startDifference = 0.0f;
                for (std::size_t i = 0; i < kStart; ++i) {
                    startDifference =
                        std::max(startDifference, std::fabs(out[late + i] - expected[i]));
                }
                EXPECT_LE(startDifference, kStartBound);
                float laterDifference = 0.0f;
                for (std::size_t i = kStart; i + late < out.size(); ++i) {
                    laterDifference =
                        std::max(laterDifference, std::fabs(out[late + i] - expected[i]));
                }
                EXPECT_LE(laterDifference, kLaterBound);
                // Before, silence, but for the resamplers' ringing ahead of the first sample
                // and their rounding.
                float before = 0.0f;
                for (std::size_t i = 0; i + kStart < late; ++i) {
                    before = std::max(before, std::fabs(out[i]));
                }
                EXPECT_LE(before, 1e-6f);
                std::printf("factor %u%s, mix %.0f: first %zu frames within %.2g, then %.2g; "
                            "before %.2g\n",
                            factor, antialias ? " anti-aliased" : "", mix, kStart, startDifference,
                            laterDifference, before);
            }
        }
    }
}

// Bypassed, the input comes as late as the plug-in reports, untouched.
TEST(BridgeOversampling, BypassKeepsTheLatency) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 4);
    for (const auto& [factor, antialias] : {std::pair{8u, false}, std::pair{1u, true}}) {
        Plugin plugin(factor, antialias);
        plugin.curve() = foldVolts();
        plugin.port(ChainPortId::Enabled) = 0.0f;
        plugin.host().activate();
        const std::vector<float> out = plugin.shape(in, 256);
        const auto late = static_cast<std::size_t>(plugin.latency());
        EXPECT_EQ(late, factor > 1 ? lv2::kOversampledLatency : 1u);
        EXPECT_TRUE(
            std::equal(out.begin() + static_cast<std::ptrdiff_t>(late), out.end(), in.begin()));
    }
}

// A factor change in the middle of a 1 kHz sine through a folding curve: no sample-to-sample
// step beyond the larger of the two factors' own, plus their largest difference over the
// path's crossfade; then the new factor's samples as if set from the start, and its latency.
TEST(BridgeOversampling, FactorChangesCrossfadeWithoutAStep) {
    struct Change {
        uint32_t from;
        uint32_t to;
        bool antialias;
    };
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 2);
    constexpr std::size_t kAt = 4400; // a crest
    const auto throughout = [&](uint32_t factor, bool antialias) {
        Plugin plugin(factor, antialias);
        plugin.curve() = foldVolts();
        plugin.host().activate();
        return plugin.shape(in, 100);
    };
    for (const Change& change : {Change{1, 4, false}, Change{4, 16, false}, Change{16, 1, false},
                                 Change{1, 2, true}, Change{8, 1, true}}) {
        SCOPED_TRACE(testing::Message()
                     << change.from << " to " << change.to << ", antialias " << change.antialias);
        const std::vector<float> from = throughout(change.from, change.antialias);
        const std::vector<float> to = throughout(change.to, change.antialias);
        float difference = 0.0f;
        for (std::size_t i = kAt; i < in.size(); ++i) {
            difference = std::max(difference, std::fabs(from[i] - to[i]));
        }
        const float own =
            std::max(largestStep(from, kAt, in.size()), largestStep(to, kAt, in.size()));
        const float bound = own + difference / kPathFadeFrames;

        Plugin plugin(change.from, change.antialias);
        plugin.curve() = foldVolts();
        plugin.host().activate();
        const std::vector<float> out = plugin.shape(in, 100, [&](std::size_t frame) {
            if (frame == kAt) {
                plugin.factor() = static_cast<float>(change.to);
            }
        });
        EXPECT_LE(largestStep(out, kAt, in.size()), bound + 1e-6f);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + kAt, from.begin())) << "before";
        const std::size_t settled = kAt + lv2::kOversampledLatency + 512 + kPathFadeFrames + 100;
        float after = 0.0f;
        for (std::size_t i = settled; i < in.size(); ++i) {
            after = std::max(after, std::fabs(out[i] - to[i]));
        }
        EXPECT_LE(after, change.to > 1 ? 1e-6f : 0.0f) << "after the change";
        const uint32_t latency =
            change.to > 1 ? lv2::kOversampledLatency : (change.antialias ? 1 : 0);
        EXPECT_EQ(plugin.latency(), static_cast<float>(latency));
        std::printf("%u to %u%s: largest step %.4f, bound %.4f (own %.4f, difference %.4f)\n",
                    change.from, change.to, change.antialias ? " anti-aliased" : "",
                    largestStep(out, kAt, in.size()), bound, own, difference);
    }
}

// Oversampled, the stereo plug-in's channels are each the mono plug-in's.
TEST(BridgeOversampling, StereoIsTwoMonoChannels) {
    const std::vector<float> left = sine(0.45f, 1000.0, 9600);
    const std::vector<float> right = sine(0.3f, 300.0, 9600);
    const auto mono = [](const std::vector<float>& in) {
        Plugin plugin(8, true);
        plugin.curve() = foldVolts();
        plugin.host().activate();
        return plugin.shape(in, 256);
    };
    Plugin stereo(8, true, Worker::InsideWork, 2);
    stereo.curve() = foldVolts();
    stereo.host().activate();
    const auto [leftOut, rightOut] = stereo.shapeStereo(left, right, 256);
    EXPECT_EQ(stereo.latency(), static_cast<float>(lv2::kOversampledLatency));
    EXPECT_TRUE(sameBits(leftOut, mono(left)));
    EXPECT_TRUE(sameBits(rightOut, mono(right)));
}

// A curve changed while bypassed is heard as soon as the bypass lifts, with no crossfade from
// the curve before: after the lift, the samples of a plug-in that had the new curve all
// along, lifted at the same frame.
TEST(BridgeOversampling, ACurveChangedWhileBypassedPlaysOnLifting) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 2);
    constexpr std::size_t kChange = 4400;            // bypassed from the start, settled by then
    constexpr std::size_t kLift = kChange + 58 * 44; // past the oversampled latency
    struct Case {
        uint32_t factor;
        bool antialias;
        Worker worker;
    };
    for (const Case& c : {Case{1, false, Worker::None}, Case{1, true, Worker::InsideWork},
                          Case{4, false, Worker::None}, Case{16, true, Worker::Thread}}) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << ", antialias " << c.antialias
                                        << ", worker " << static_cast<int>(c.worker));
        const auto run = [&](bool changed) {
            Plugin plugin(c.factor, c.antialias, c.worker);
            plugin.curve() = changed ? foldVolts() : lv2::defaultVolts();
            plugin.port(ChainPortId::Enabled) = 0.0f;
            plugin.host().activate();
            return plugin.shape(in, 44, [&](std::size_t frame) {
                if (frame == kChange) {
                    plugin.curve() = foldVolts();
                } else if (frame == kChange + 44) {
                    plugin.host().settle();
                } else if (frame == kLift) {
                    plugin.port(ChainPortId::Enabled) = 1.0f;
                }
            });
        };
        const std::vector<float> out = run(false);
        const std::vector<float> expected = run(true);
        static_assert(kLift > kChange + lv2::kOversampledLatency + 200);
        EXPECT_FALSE(std::equal(out.begin() + kLift, out.end(), in.begin() + kLift)) << "lifted";
        EXPECT_TRUE(std::equal(out.begin() + kLift, out.end(), expected.begin() + kLift));
    }
}

// The switch under a mix, where it moves the latency (at the host's rate) and where it does
// not (oversampled): the dry input follows the shaped one's lateness through the switch's
// 1 ms blend, without a step, and then the samples are as if switched from the start.
TEST(BridgeOversampling, TheSwitchUnderAMixKeepsTheDryInputLinedUp) {
    const std::vector<float> in = sine(0.45f, 1000.0, kRate / 4);
    constexpr std::size_t kAt = 4400;
    for (const uint32_t factor : {1u, 4u}) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", switched " << on);
            const auto through = [&](bool antialias, bool moved) {
                Plugin plugin(factor, moved ? !antialias : antialias);
                plugin.curve() = foldVolts();
                plugin.port(ChainPortId::Mix) = 60.0f;
                plugin.host().activate();
                return plugin.shape(in, 44, [&](std::size_t frame) {
                    if (moved && frame == kAt) {
                        plugin.antialias() = antialias ? 1.0f : 0.0f;
                    }
                });
            };
            const std::vector<float> from = through(!on, false);
            const std::vector<float> to = through(on, false);
            const std::vector<float> out = through(on, true);
            float difference = 0.0f;
            for (std::size_t i = kAt; i < in.size(); ++i) {
                difference = std::max(difference, std::fabs(from[i] - to[i]));
            }
            const float own =
                std::max(largestStep(from, kAt, in.size()), largestStep(to, kAt, in.size()));
            // Oversampled, the blend runs before the resampler down, whose ringing adds a trace.
            const float ringing = factor > 1 ? 1e-5f : 1e-6f;
            EXPECT_LE(largestStep(out, kAt, in.size()),
                      own + difference / kCrossfadeFrames + ringing);
            const std::size_t settled = kAt + 2 * 44 + (factor > 1 ? lv2::kOversampledLatency : 0);
            EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(settled), out.end(),
                                   to.begin() + static_cast<std::ptrdiff_t>(settled)));
        }
    }
}

TEST(BridgeOversampling, RunAllocatesNothingThroughFactorChanges) {
    const char* why = nullptr;
    ASSERT_TRUE(validator::watchAllocationsOf(KERROW_LV2_BINARY, &why)) << why;
    const std::vector<float> in = sine(0.45f, 1000.0, 4096);
    std::vector<float> out(in.size());
    for (const Worker worker : {Worker::None, Worker::Thread}) {
        Plugin plugin(1, false, worker);
        plugin.host().connect(lv2::kAudioInPort, const_cast<float*>(in.data()));
        plugin.host().connect(lv2::kAudioOutPort, out.data());
        plugin.host().activate();
        plugin.host().run(64);
        const validator::AllocationWatch watch;
        for (const float factor : {8.0f, 16.0f, 1.0f, 2.0f, 4.0f}) {
            plugin.factor() = factor;
            plugin.antialias() = 1.0f - plugin.antialias();
            for (const uint32_t block : {1u, 37u, 4096u}) {
                for (uint32_t done = 0; done < 3000; done += block) {
                    plugin.host().runAudio(block);
                }
            }
            plugin.curve()[5] = plugin.curve()[5] + 0.5f;
        }
        EXPECT_EQ(watch.count(), 0);
    }
}

} // namespace
} // namespace kerrow::lv2_test
