// The spectrogram's levels and the colours they are drawn in, against what a sine must give
// and what the eye must see.

#include "host/analysis/colour_map.h"
#include "host/analysis/spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kerrow::analysis {
namespace {

// A sine on a bin reads its amplitude in dBFS there and little far from it; the time axis
// spans the signal.
TEST(Spectrogram, SineOnABinReadsItsLevel) {
    constexpr int32_t kRate = 48000;
    constexpr size_t kWindow = 4096;
    const double hertz = 100.0 * kRate / static_cast<double>(kWindow);
    std::vector<float> samples(kRate);
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<float>(
            0.25 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(n) / kRate));
    }
    const Spectrogram s = computeSpectrogram(samples, kRate, 40, kWindow);
    ASSERT_EQ(s.bins, kWindow / 2 + 1);
    EXPECT_DOUBLE_EQ(s.seconds, 1.0);
    for (const size_t column : {10u, 20u, 30u}) {
        const auto loudest = std::max_element(s.decibels.begin() + column * s.bins,
                                              s.decibels.begin() + (column + 1) * s.bins);
        EXPECT_EQ(loudest - (s.decibels.begin() + column * s.bins), 100);
        EXPECT_NEAR(*loudest, 20.0 * std::log10(0.25), 0.01) << "column " << column;
        EXPECT_LT(s.at(column, 300), -100.0f) << "far from the sine";
    }
}

// Blocks of any size give the levels of the whole signal at once, whether the windows overlap
// or lie far apart, and samples past the length are not looked at.
TEST(Spectrogram, InBlocksIsAsAtOnce) {
    std::vector<float> samples(20000);
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<float>(std::sin(0.001 * static_cast<double>(n * n % 100003)));
    }
    for (const size_t columns : {7u, 300u}) {
        const Spectrogram whole = computeSpectrogram(samples, 8000, columns, 1024);
        for (const size_t block : {1u, 333u, 5000u}) {
            std::vector<float> got(whole.decibels.size());
            SpectrogramStream stream(columns, 1024, static_cast<int64_t>(samples.size()),
                                     [&](size_t column, std::span<const float> decibels) {
                                         std::copy(decibels.begin(), decibels.end(),
                                                   got.begin() + column * whole.bins);
                                     });
            for (size_t at = 0; at < samples.size(); at += block) {
                stream.push(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
            }
            const std::vector<float> beyond(4096, 1.0f);
            stream.push(beyond);
            stream.finish();
            EXPECT_EQ(got, whole.decibels) << columns << " columns, blocks of " << block;
        }
    }
}

double relativeLuminance(uint32_t rgb) {
    const auto linear = [](uint32_t channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

// Louder is always brighter, from near black to near white, so the map reads in grey too.
TEST(ColourMap, BrightnessRisesWithLevel) {
    double previous = -1.0;
    for (int i = 0; i <= 100; ++i) {
        const double luminance = relativeLuminance(levelColour(i / 100.0));
        EXPECT_GT(luminance, previous) << i;
        previous = luminance;
    }
    EXPECT_LT(relativeLuminance(levelColour(0.0)), 0.02);
    EXPECT_GT(relativeLuminance(levelColour(1.0)), 0.8);
    EXPECT_EQ(levelColour(-3.0), levelColour(0.0));
    EXPECT_EQ(levelColour(7.0), levelColour(1.0));
}

} // namespace
} // namespace kerrow::analysis
