#pragma once
// The plug-in's ports after the curve's: the stages our command line runs around the module
// (input and output gain, dry/wet mix, DC block), the bypass, and the level meters. Their
// indices follow the curve's 20, which keep theirs; the stereo plug-in's right channel comes
// after them. One table for the bridge and the turtle.

#include "host/lv2/curve_ports.h"

#include <array>
#include <cstdint>

namespace kerrow::lv2 {

inline constexpr char kStereoPluginUri[] = "urn:kerrow:kerrow-stereo";

enum class ChainPortId : uint32_t {
    InGain,
    OutGain,
    Mix,
    DcBlock,
    Enabled,
    InPeak,
    OutPeak,
    InLevel,
    Antialias, // not among chainPorts(): these came after the stereo plug-in's right channel
    Oversample,
    Latency,
};
inline constexpr std::size_t kChainPortCount = 8;
// The input ports come first, the meters and the input level after them.
inline constexpr std::size_t kChainInputCount = 5;
inline constexpr uint32_t kFirstChainPort = kPortCount;
inline constexpr uint32_t chainPortIndex(ChainPortId id) {
    return kFirstChainPort + static_cast<uint32_t>(id);
}
// The stereo plug-in's right channel; ports 0 and 1 are its left.
inline constexpr uint32_t kAudioInRightPort = kFirstChainPort + kChainPortCount;
inline constexpr uint32_t kAudioOutRightPort = kAudioInRightPort + 1;
inline constexpr uint32_t kMonoPortCount = kFirstChainPort + kChainPortCount;
// The ports added after every port before them, in this order, in either plug-in: the
// anti-aliasing switch, the oversampling factor and the latency it reports.
inline constexpr uint32_t antialiasPortIndex(uint32_t channels) {
    return channels > 1 ? kAudioOutRightPort + 1 : kMonoPortCount;
}
inline constexpr uint32_t oversamplePortIndex(uint32_t channels) {
    return antialiasPortIndex(channels) + 1;
}
inline constexpr uint32_t latencyPortIndex(uint32_t channels) {
    return antialiasPortIndex(channels) + 2;
}

// What a meter shows for silence, and the floor of its range.
inline constexpr float kMeterFloorDb = -90.0f;

struct ChainPort {
    ChainPortId id;
    const char* symbol;
    const char* name;
    bool output;  // a meter
    bool toggled; // 0 or 1
    float minimum;
    float maximum;
    float fallback;   // the neutral value: the plug-in sounds as the module alone
    const char* unit; // a term of the LV2 units vocabulary, or null
    const char* comment;
    uint32_t index() const { return chainPortIndex(id); }
};

const std::array<ChainPort, kChainPortCount>& chainPorts();
const ChainPort& chainPort(ChainPortId id);
// The ports after the stereo plug-in's right channel: their indices are antialiasPortIndex's,
// oversamplePortIndex's and latencyPortIndex's, not index()'s.
const ChainPort& antialiasPort();
const ChainPort& oversamplePort(); // an integer: 1, 2, 4, 8 or 16
const ChainPort& latencyPort();    // the plug-in's latency in frames, lv2:latency

// The factor a value of the oversampling port asks for: the nearest offered, 1 for NaN.
uint32_t oversamplingFactor(float value);

// A value within the port's range; NaN is its default, a toggle is on from 0.5 up.
float keepInRange(const ChainPort& port, float value);

} // namespace kerrow::lv2
