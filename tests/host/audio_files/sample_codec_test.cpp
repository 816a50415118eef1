// The 16-bit encoder's vector lanes and its scalar tail follow one rule: round in the mode in
// force (toward zero aside: see roundToWhole), clip to the 16-bit range, NaN as 0, and count what
// clipped; for any channel count and any number of frames.

#include "host/audio_files/sample_codec.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

namespace kerrow::audio_files {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
const std::vector<float> kAwkward = {0.0f,
                                     -0.0f,
                                     0.5f / 32768,
                                     1.5f / 32768,
                                     -0.5f / 32768,
                                     -2.5f / 32768,
                                     32766.5f / 32768,
                                     32767.4f / 32768,
                                     32767.5f / 32768,
                                     1.0f,
                                     -1.0f,
                                     -32768.5f / 32768,
                                     -1.1f,
                                     1e30f,
                                     -1e30f,
                                     kInfinity,
                                     -kInfinity,
                                     std::nanf(""),
                                     -std::nanf(""),
                                     1e-40f,
                                     0.3f,
                                     -0.7f,
                                     0.999f,
                                     0.25f + 0.5f / 32768};

int64_t byTheRule(const std::vector<std::vector<float>>& planes, size_t frames,
                  std::vector<int16_t>& out) {
    int64_t clipped = 0;
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < planes.size(); ++c) {
            const double rounded = std::nearbyint(static_cast<double>(planes[c][i]) * 32768.0);
            const bool clips = std::isnan(rounded) || rounded > 32767.0 || rounded < -32768.0;
            clipped += clips ? 1 : 0;
            out[i * planes.size() + c] = static_cast<int16_t>(
                std::isnan(rounded) ? 0.0 : std::clamp(rounded, -32768.0, 32767.0));
        }
    }
    return clipped;
}

TEST(Encode16, FollowsTheRuleInEveryLaneAndTail) {
    const SampleLayout layout = layoutOf(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD}) {
        std::fesetround(mode);
        for (size_t channels = 1; channels <= 3; ++channels) {
            for (size_t frames = 0; frames <= 3 * kAwkward.size(); ++frames) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << channels
                                                << " channels, " << frames << " frames");
                std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
                for (size_t c = 0; c < channels; ++c) {
                    for (size_t i = 0; i < frames; ++i) {
                        planes[c][i] = kAwkward[(i * 7 + c * 5) % kAwkward.size()];
                    }
                }
                std::vector<const float*> pointers;
                for (const auto& plane : planes) {
                    pointers.push_back(plane.data());
                }
                std::vector<int16_t> expected(frames * channels);
                std::vector<int16_t> got(frames * channels + 1, 0x5a5a); // one past, untouched
                const int64_t clips = byTheRule(planes, frames, expected);
                EXPECT_EQ(encode(pointers, frames, layout, got.data()), clips);
                EXPECT_EQ(got.back(), 0x5a5a);
                got.pop_back();
                EXPECT_EQ(got, expected);
            }
        }
    }
    std::fesetround(FE_TONEAREST);
}

} // namespace
} // namespace kerrow::audio_files
