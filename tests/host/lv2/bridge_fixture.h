#pragma once
// What the bridge's tests share: a test signal, the module as our own host drives it, and a
// plug-in instance with its control ports on buffers of its own.

#include "host/lv2/chain_ports.h"
#include "host/lv2/curve_ports.h"
#include "tests/host/lv2/plugin_host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::lv2_test {

// A slow sweep over the curve's span and past it, then zeros, infinities and a NaN.
std::vector<float> testSignal();

// The module with this curve through our own host, the way `kerrow shape` drives it.
std::vector<float> shapedByOurHost(const std::string& curveText, const std::vector<float>& in);

// The test host's rate.
constexpr uint32_t kRate = 48000;
// A curve change's crossfade there: 1 ms.
constexpr uint32_t kCrossfadeFrames = kRate / 1000;

// A sine at kRate.
std::vector<float> sine(float amplitude, double hertz, std::size_t frames);
// The largest step between neighbouring samples from `from` up to `to`.
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to);

bool sameBits(const std::vector<float>& a, const std::vector<float>& b);

lv2::CurveVolts foldVolts();

// A plug-in instance with its curve ports on buffers of this fixture.
class Bridge {
public:
    explicit Bridge(PluginHost::Offer offer = {});
    PluginHost& host() { return host_; }
    lv2::CurveVolts& controls() { return controls_; }

    // The whole input in runs of `block` samples, an empty run between each two.
    std::vector<float> shape(const std::vector<float>& in, uint32_t block, bool inPlace = false);
    // Silence through the instance until a crossfade begun now has ended.
    void passCrossfade();

private:
    PluginHost host_;
    lv2::CurveVolts controls_;
};

// A plug-in instance with every control port on a value of its own, each at its default.
class ChainBridge {
public:
    explicit ChainBridge(Worker worker = Worker::None, uint32_t channels = 1);
    PluginHost& host() { return host_; }
    lv2::CurveVolts& curve() { return curve_; }
    float& port(lv2::ChainPortId id) { return chain_[static_cast<std::size_t>(id)]; }
    float& factor() { return factor_; }
    float& antialias() { return antialias_; }
    float latency() const { return latency_; }

    // The input in runs of `block`, each after `before(frame)` had its say.
    template <class Before = void (*)(std::size_t)>
    std::vector<float> shape(
        const std::vector<float>& in, uint32_t block, Before before = [](std::size_t) {}) {
        std::vector<float> input = in;
        std::vector<float> out(in.size());
        for (std::size_t done = 0; done < in.size(); done += block) {
            before(done);
            const auto count =
                static_cast<uint32_t>(std::min<std::size_t>(block, in.size() - done));
            host_.connect(lv2::kAudioInPort, input.data() + done);
            host_.connect(lv2::kAudioOutPort, out.data() + done);
            host_.run(count);
        }
        return out;
    }
    // The stereo plug-in's two channels in runs of `block`.
    std::array<std::vector<float>, 2> shapeStereo(const std::vector<float>& left,
                                                  const std::vector<float>& right, uint32_t block);

private:
    PluginHost host_;
    lv2::CurveVolts curve_;
    std::array<float, lv2::kChainPortCount> chain_{};
    float factor_ = 1.0f;
    float antialias_ = 0.0f;
    float latency_ = -1.0f;
};

} // namespace kerrow::lv2_test
