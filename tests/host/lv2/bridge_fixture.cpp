/*
 * Builds test signals and runs them through the plug-in, so that its output can be compared with
 * what the module gives under our own host. The bridge classes own the control values and connect
 * the plug-in's ports to them once, on construction; a test then changes a setting by writing the
 * value, and the next run reads it. Audio ports are connected anew for each block. The reference
 * path uses no plug-in at all: it loads the module library, sets the curve as text and processes
 * the signal in one call.
 */
#include "tests/host/lv2/bridge_fixture.h"

#include "host/core/module_library.h"
#include "host/core/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

namespace kerrow::lv2_test {

std::vector<float> sine(float amplitude, double hertz, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
    }
    return out;
}

// Steps into samples from to to - 1, so the first one looks back at from - 1; sample 0 has no
// predecessor and is skipped. A NaN difference leaves the maximum as it was.
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    }
    return step;
}

// A ramp of 6001 samples, then the values where rounding, signed zero or non-finite input could
// show a difference.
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

// Compares bytes, not values: 0.0 and -0.0 differ, while a NaN matches a NaN of the same bits,
// which == would refuse.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Turns back at -2 V and +2 V, so 3 V in gives 1 V out.
lv2::CurveVolts foldVolts() {
    return lv2::curveVolts("(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                           "(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)");
}

Bridge::Bridge(PluginHost::Offer offer)
    : host_(KERROW_LV2_BINARY, KERROW_LV2_BUNDLE, offer), controls_(lv2::defaultVolts()) {
    for (std::size_t i = 0; i < lv2::kCurvePortCount; ++i) {
        host_.connect(lv2::curvePorts()[i].index, &controls_[i]);
    }
}

// Ten frames in blocks of 4 run as 4, 4 and 2; block must not be 0. The buffers end with the call,
// so connect the audio ports again before running the host directly.
std::vector<float> Bridge::shape(const std::vector<float>& in, uint32_t block, bool inPlace) {
    std::vector<float> out = in;
    std::vector<float> input = in;
    // In place, out still holds the input of the frames not yet run.
    for (std::size_t done = 0; done < in.size();) {
        const auto count = static_cast<uint32_t>(std::min<std::size_t>(block, in.size() - done));
        host_.connect(lv2::kAudioInPort, (inPlace ? out.data() : input.data()) + done);
        host_.connect(lv2::kAudioOutPort, out.data() + done);
        host_.run(count);
        // An empty run between blocks must leave the output undisturbed.
        host_.run(0);
        done += count;
    }
    return out;
}

void Bridge::passCrossfade() {
    shape(std::vector<float>(kCrossfadeFrames), kCrossfadeFrames);
}

ChainBridge::ChainBridge(Worker worker, uint32_t channels)
    : host_(KERROW_LV2_BINARY, KERROW_LV2_BUNDLE, {.map = true, .worker = worker}, channels - 1),
      curve_(lv2::defaultVolts()) {
    for (std::size_t i = 0; i < lv2::kCurvePortCount; ++i) {
        host_.connect(lv2::curvePorts()[i].index, &curve_[i]);
    }
    for (const lv2::ChainPort& port : lv2::chainPorts()) {
        // Stored by id, not by position in the list.
        chain_[static_cast<std::size_t>(port.id)] = port.fallback;
        host_.connect(port.index(), &chain_[static_cast<std::size_t>(port.id)]);
    }
    host_.connect(lv2::antialiasPortIndex(channels), &antialias_);
    host_.connect(lv2::oversamplePortIndex(channels), &factor_);
    host_.connect(lv2::latencyPortIndex(channels), &latency_);
}

std::array<std::vector<float>, 2> ChainBridge::shapeStereo(const std::vector<float>& left,
                                                           const std::vector<float>& right,
                                                           uint32_t block) {
    std::vector<float> rightIn = right;
    std::vector<float> rightOut(right.size());
    // The left channel sets the block lengths, so right needs at least as many frames.
    std::vector<float> leftOut = shape(left, block, [&](std::size_t frame) {
        host_.connect(lv2::kAudioInRightPort, rightIn.data() + frame);
        host_.connect(lv2::kAudioOutRightPort, rightOut.data() + frame);
    });
    return {std::move(leftOut), std::move(rightOut)};
}

} // namespace kerrow::lv2_test
