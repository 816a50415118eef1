/*
 * Holds the fixed descriptions of the ports around the curve and the rules that turn a host's raw
 * control value into a usable one. The first eight ports form a table indexed by id; the three
 * added later are separate objects, because their indices depend on the channel count. keepInRange
 * takes its limits and default from a port's description, while oversamplingFactor has its own
 * steps. Nothing here changes after its first use.
 */
#include "host/lv2/chain_ports.h"

#include <algorithm>
#include <cmath>

namespace kerrow::lv2 {

const std::array<ChainPort, kChainPortCount>& chainPorts() {
    // Entry i must be the port whose id is i: chainPort looks ports up by that position and
    // index() counts from it. The two flags in each row are output, then toggled; the three
    // numbers are minimum, maximum and default.
    static const std::array<ChainPort, kChainPortCount> ports{{
        {ChainPortId::InGain, "in_gain", "Input gain", false, false, -60.0f, 60.0f, 0.0f, "db",
         "Level before the curve: a sample of 0.5 reaches the curve's end at +5 V."},
        {ChainPortId::OutGain, "out_gain", "Output gain", false, false, -60.0f, 60.0f, 0.0f, "db",
         "Level after the curve, the DC block and the mix."},
        {ChainPortId::Mix, "mix", "Mix", false, false, 0.0f, 100.0f, 100.0f, "pc",
         "Percent of shaped signal; the rest is the input as it came."},
        {ChainPortId::DcBlock, "dc_block", "DC block", false, true, 0.0f, 1.0f, 0.0f, nullptr,
         "Takes out the offset a rectifying curve adds: a second-order Butterworth high-pass at "
         "5 Hz on the shaped signal."},
        {ChainPortId::Enabled, "enabled", "Enabled", false, true, 0.0f, 1.0f, 1.0f, nullptr,
         "Off: the input passes untouched. Either way the change is a short crossfade."},
        {ChainPortId::InPeak, "in_peak", "Input peak", true, false, kMeterFloorDb, 24.0f,
         kMeterFloorDb, "db", "The largest input sample of the last run, in dBFS."},
        {ChainPortId::OutPeak, "out_peak", "Output peak", true, false, kMeterFloorDb, 24.0f,
         kMeterFloorDb, "db", "The largest output sample of the last run, in dBFS."},
        {ChainPortId::InLevel, "in_level", "Input level", true, false, -10.0f, 10.0f, 0.0f, nullptr,
         "The last input sample of the last run in volts (a sample of 1.0 is 10 V): where the "
         "input sits on the curve, which the editor shows as a dot."},
    }};
    return ports;
}

const ChainPort& antialiasPort() {
    static const ChainPort port{
        ChainPortId::Antialias,
        "antialias",
        "Anti-aliasing",
        false,
        true,
        0.0f,
        1.0f,
        0.0f,
        nullptr,
        "On: each sample is the curve's average over the input's path from the sample before, "
        "from the antiderivatives of the curve, which folds far less of what the curve adds "
        "above half the rate back into the band; one sample late, a gentle low-pass. Off: the "
        "module's own samples. Either way the change is a short crossfade."};
    return port;
}

const ChainPort& oversamplePort() {
    static const ChainPort port{
        ChainPortId::Oversample,
        "oversample",
        "Oversampling",
        false,
        false,
        1.0f,
        16.0f,
        1.0f,
        nullptr,
        "The curve runs at this many times the rate, between two linear-phase resamplers, so "
        "that what it adds above half the rate is filtered out instead of folding back into the "
        "band; as kerrow shape --oversample does. Above 1, the plug-in is late by 1024 frames "
        "and says so on its latency port. A change is a short crossfade once the new rate's "
        "output has come through."};
    return port;
}

const ChainPort& latencyPort() {
    static const ChainPort port{ChainPortId::Latency,
                                "latency",
                                "Latency",
                                true,
                                false,
                                0.0f,
                                4096.0f,
                                0.0f,
                                nullptr,
                                "Frames by which the output is late: 0 at the host's rate, 1 "
                                "with anti-aliasing on, 1024 oversampled."};
    return port;
}

uint32_t oversamplingFactor(float value) {
    // Written as a negated test because every comparison with NaN is false; value < 1.5f would let
    // NaN through to the loop.
    if (!(value >= 1.5f)) { // NaN included
        return 1;
    }
    uint32_t factor = 2;
    // Moves up a factor once the value reaches the midpoint to the next, at 3, 6 and 12. So 5
    // passes 3 but not 6 and gives 4, an exact 3 also gives 4, and 100 stops at 16.
    while (factor < 16 && value >= 1.5f * static_cast<float>(factor)) {
        factor *= 2;
    }
    return factor;
}

// Valid for InGain to InLevel only. Antialias, Oversample and Latency lie past the table's end,
// and the lookup does not check; they have their own functions.
const ChainPort& chainPort(ChainPortId id) {
    return chainPorts()[static_cast<std::size_t>(id)];
}

float keepInRange(const ChainPort& port, float value) {
    // Has to come first: std::clamp would hand NaN back, and the toggle test would make it 0,
    // although Enabled defaults to 1.
    if (std::isnan(value)) {
        return port.fallback;
    }
    if (port.toggled) {
        return value >= 0.5f ? 1.0f : 0.0f;
    }
    return std::clamp(value, port.minimum, port.maximum);
}

} // namespace kerrow::lv2
