#pragma once
// What the bridge's tests share: a test signal, the module as our own host drives it, and a
// plug-in instance with its control ports on buffers of its own.

#include "host/lv2/curve_ports.h"
#include "tests/host/lv2/plugin_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::lv2_test {

// A slow sweep over the curve's span and past it, then zeros, infinities and a NaN.
std::vector<float> testSignal();

// The module with this curve through our own host, the way `kerrow shape` drives it.
std::vector<float> shapedByOurHost(const std::string& curveText, const std::vector<float>& in);

// A curve change's crossfade at the test host's 48 kHz: 1 ms.
constexpr uint32_t kCrossfadeFrames = 48;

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

} // namespace kerrow::lv2_test
