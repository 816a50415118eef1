// kerrow harmonics against a transform of our own of the module's own output: a Hann-weighted
// correlation at each harmonic's exact frequency over two seconds, where leakage from the
// other harmonics is far below anything measured.

#include "shaper/curve_text.h"
#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/module_driver.h"
#include "tests/host/cli/picture_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

const std::string kHardClip = "(-5.0,-3.0)(-4.0,-3.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                              "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,3.0)(5.0,3.0)";

struct Measured {
    double amplitude;
    double phase; // radians, of the sine
};

// The sine the command says it runs, through the module driven directly.
std::vector<float> shapedSine(double hertz, double volts, int rate, const std::string& curve) {
    std::vector<float> input(static_cast<size_t>(2.4 * rate));
    for (size_t n = 0; n < input.size(); ++n) {
        input[n] = static_cast<float>(
            volts / 10.0 *
            std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(n) / rate));
    }
    return shapeDirectly(input, curve, 512, rate);
}

Measured correlate(const std::vector<float>& signal, double hertz, int rate) {
    const size_t from = static_cast<size_t>(rate) / 5;
    const size_t length = 2 * static_cast<size_t>(rate);
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(length));
        const auto n = static_cast<double>(from + i);
        sum += w * signal[from + i] * std::polar(1.0, -2.0 * std::numbers::pi * hertz * n / rate);
        weights += w;
    }
    // x = A sin(wn + p) = A cos(wn + p - pi/2) correlates to (A / 2) e^(i (p - pi/2)).
    return {2.0 * std::abs(sum) / weights, std::arg(sum) + std::numbers::pi / 2};
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

double wrappedDegrees(double radians) {
    return std::remainder(radians * 180.0 / std::numbers::pi, 360.0);
}

nlohmann::json harmonicsJson(const std::vector<std::string>& arguments) {
    const ScratchDirectory scratch;
    std::vector<std::string> all{"harmonics", "--json"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const RunResult result = runKerrow(all, scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

struct HarmonicsCase {
    const char* name;
    double hertz;
    std::string curve;
    const char* window;
    double levelsFrom; // harmonics quieter than this (dBc) are left uncompared
};

class Harmonics : public ::testing::TestWithParam<HarmonicsCase> {};

TEST_P(Harmonics, AgreeWithAnIndependentTransform) {
    const HarmonicsCase& c = GetParam();
    constexpr int kRate = 48000;
    const nlohmann::json report =
        harmonicsJson({"--freq", std::to_string(c.hertz), "--volts", "5", "--rate",
                       std::to_string(kRate), "--curve", c.curve});
    EXPECT_EQ(report["analysis"]["window"], c.window);

    const std::vector<float> shaped = shapedSine(c.hertz, 5.0, kRate, c.curve);
    const Measured fundamental = correlate(shaped, c.hertz, kRate);
    double distortion = 0.0;
    for (int h = 2; h <= 20; ++h) {
        const Measured m = correlate(shaped, h * c.hertz, kRate);
        distortion += m.amplitude * m.amplitude;
        const nlohmann::json& row = report["harmonics"][h - 1];
        ASSERT_EQ(row["number"], h);
        const double level = decibels(m.amplitude / fundamental.amplitude);
        if (level < c.levelsFrom) {
            continue;
        }
        EXPECT_NEAR(row["dBc"].get<double>(), level, 0.2) << "harmonic " << h;
        EXPECT_NEAR(std::remainder(row["phaseDegrees"].get<double>() -
                                       wrappedDegrees(m.phase - h * fundamental.phase),
                                   360.0),
                    0.0, 1.0)
            << "harmonic " << h;
    }
    EXPECT_NEAR(report["harmonics"][0]["volts"].get<double>(), 10.0 * fundamental.amplitude, 1e-3);
    EXPECT_NEAR(report["thd"]["dB"].get<double>(),
                decibels(std::sqrt(distortion) / fundamental.amplitude), 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, Harmonics,
    ::testing::Values(
        // The table's own error: about -60.5 dB.
        HarmonicsCase{"identity_whole_periods", 1000.0, defaultCurveText, "none", -90.0},
        HarmonicsCase{"hard_clip_whole_periods", 1000.0, kHardClip, "none", -90.0},
        // No whole number of periods within four seconds: the window, where an alias may
        // share a harmonic's lobe, so only the strong harmonics are held to 0.2 dB.
        HarmonicsCase{"hard_clip_windowed", 1234.5678, kHardClip, "blackman-harris-4", -50.0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HarmonicsTable, IdentityThdIsTheTablesOwnError) {
    const ScratchDirectory scratch;
    const RunResult result = runKerrow({"harmonics", "--preset", "identity"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    double thdPercent = 0.0;
    double thdDb = 0.0;
    bool sawThdPlusNoise = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("THD ")) {
            std::istringstream(line.substr(4)) >> thdPercent;
            thdDb = std::stod(line.substr(line.find('%') + 1));
        }
        sawThdPlusNoise = sawThdPlusNoise || line.starts_with("THD+N ");
    }
    EXPECT_NEAR(thdDb, -60.5, 0.2);
    EXPECT_NEAR(decibels(thdPercent / 100.0), thdDb, 0.01);
    EXPECT_TRUE(sawThdPlusNoise) << result.out;
}

// Fold at 7 kHz makes harmonics far above half the rate; what they fold back to lies between
// the harmonics and is drawn in its own colour. Oversampled eight times, most of it is gone.
TEST(HarmonicsTable, AliasesFallWithOversamplingAndShowInTheChart) {
    const ScratchDirectory scratch;
    const auto aliases = [&](const char* factor) {
        const RunResult result =
            runKerrow({"harmonics", "--json", "--preset", "fold", "--freq", "7000", "--volts", "4",
                       "--rate", "44100", "--oversample", factor, "--png", "chart.png"},
                      scratch.path());
        EXPECT_EQ(result.status, 0) << result.err;
        return nlohmann::json::parse(result.out)["aliases"]["dBc"].get<double>();
    };
    const auto pixelsOf = [](const Picture& picture, uint32_t colour) {
        return std::ranges::count(picture.pixels, colour);
    };
    constexpr uint32_t kHarmonicColour = 0x1F5FBF;
    constexpr uint32_t kAliasColour = 0xE8731A;

    const double plain = aliases("1");
    const Picture chart = readPng(scratch / "chart.png");
    EXPECT_GT(pixelsOf(chart, kHarmonicColour), 100);
    EXPECT_GT(pixelsOf(chart, kAliasColour), 100);
    EXPECT_NEAR(plain, -10.0, 1.5);
    EXPECT_LT(aliases("8"), plain - 30.0);
    EXPECT_EQ(nlohmann::json::parse(runKerrow({"harmonics", "--json", "--freq", "7000", "--rate",
                                               "44100", "--preset", "fold", "--volts", "4"},
                                              scratch.path())
                                        .out)["harmonics"][3]["measured"],
              false)
        << "28 kHz lies above half the rate";
}

// Any file, any channel count, on either frequency scale: a picture larger than its plot with
// the levels in many colours.
TEST(SpectrogramCommand, DrawsOnEitherScale) {
    const ScratchDirectory scratch;
    constexpr int kRate = 22050;
    std::vector<float> stereo(2 * kRate);
    for (size_t n = 0; n < stereo.size(); ++n) {
        stereo[n] = static_cast<float>(0.3 * std::sin(0.001 * static_cast<double>(n * n / 2)));
    }
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, stereo);
    for (const char* scale : {"log", "linear"}) {
        const RunResult result =
            runKerrow({"spectrogram", "in.wav", "out.png", "--scale", scale, "--width", "300",
                       "--height", "200", "--window", "1024"},
                      scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const Picture picture = readPng(scratch / "out.png");
        EXPECT_GT(picture.width, 300);
        EXPECT_GT(picture.height, 200);
        EXPECT_GT(std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size(), 200u)
            << scale;
    }
    EXPECT_EQ(runKerrow({"spectrogram", "missing.wav", "out.png"}, scratch.path()).status, 1);
}

} // namespace
} // namespace kerrow::cli_test
