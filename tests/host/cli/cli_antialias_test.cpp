// --antialias through the real programs: the alias figures it is for, the sound it must not
// change, and the samples it must not move. Every figure comes from `kerrow harmonics` or
// `kerrow shape` and none depends on time.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

nlohmann::json harmonics(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"harmonics", "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult result = runKerrow(arguments, std::filesystem::temp_directory_path());
    EXPECT_EQ(result.status, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

double aliases(const std::vector<std::string>& extra) {
    return harmonics(extra)["aliases"]["dBc"].get<double>();
}

const std::vector<std::string> kFold{"--preset", "fold", "--freq", "7000",
                                     "--volts",  "4",    "--rate", "44100"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Plain 16x leaves the fold's aliases at -55.7 dBc; anti-aliased, 2x does as well, 4x
// reaches -77.3 (goal -75) and each higher factor does better still.
TEST(Antialias, ReachesAtLowFactorsWhatPlainOversamplingReachesAtHighOnes) {
    const double plain16 = aliases(with(kFold, {"--oversample", "16"}));
    EXPECT_NEAR(plain16, -55.7, 0.5);
    double previous = 0.0;
    for (const char* factor : {"1", "2", "4", "8", "16"}) {
        const double figure = aliases(with(kFold, {"--oversample", factor, "--antialias"}));
        EXPECT_LT(figure, previous) << factor << "x";
        previous = figure;
        if (std::string(factor) == "1") {
            EXPECT_LT(figure, -43.0) << "plain 1x: -10.3 dBc";
        } else if (std::string(factor) == "2") {
            EXPECT_LE(figure, plain16) << "2x";
            EXPECT_LE(figure, -55.7) << "2x";
        } else if (std::string(factor) == "4") {
            EXPECT_LE(figure, -75.0) << "4x";
        }
    }
    // A hard clip at 4 kHz: 60 dB between harmonics and aliases at 4x (102.5 measured).
    EXPECT_LE(aliases({"--preset", "hard-clip", "--freq", "4000", "--volts", "5", "--rate", "44100",
                       "--oversample", "4", "--antialias"}),
              -60.0);
}

// Harmonic k's amplitude in volts, 1 to 9.
std::vector<double> levels(const nlohmann::json& report) {
    std::vector<double> volts;
    for (size_t k = 0; k < 9; ++k) {
        volts.push_back(report["harmonics"][k]["volts"].get<double>());
    }
    return volts;
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

const std::vector<std::string> kSoftClip{"--preset", "soft-clip", "--freq", "1000",
                                         "--volts",  "5",         "--rate", "48000"};

// 1 kHz at 5 V through soft-clip at 48 kHz: against plain 16x, harmonics 1 to 9 stay within
// 0.1 dB at every factor from 4 plain and from 2 anti-aliased, or, for the even ones more than
// 60 dB down, within a ten-thousandth of the fundamental. (Plain 1x and 2x are off by 0.64 and
// 0.19 dB at harmonics 7 and 9: their own aliases land on the harmonics, 1 kHz dividing the
// rate; the plain path stays as it was.)
TEST(Antialias, ChangesNoHarmonicsLevelFromFactorTwoUp) {
    const std::vector<double> reference =
        levels(harmonics(with(kSoftClip, {"--oversample", "16"})));
    const std::vector<std::vector<std::string>> modes{{"--oversample", "4"},
                                                      {"--oversample", "8"},
                                                      {"--oversample", "2", "--antialias"},
                                                      {"--oversample", "4", "--antialias"},
                                                      {"--oversample", "8", "--antialias"},
                                                      {"--oversample", "16", "--antialias"}};
    for (const std::vector<std::string>& mode : modes) {
        const std::vector<double> got = levels(harmonics(with(kSoftClip, mode)));
        for (size_t k = 0; k < 9; ++k) {
            if (reference[k] > 1e-3 * reference[0]) {
                EXPECT_NEAR(decibels(got[k] / reference[k]), 0.0, 0.1)
                    << mode[1] << (mode.size() > 2 ? " anti-aliased" : "") << ", harmonic "
                    << k + 1;
            } else {
                EXPECT_NEAR(got[k], reference[k], 1e-4 * reference[0])
                    << mode[1] << (mode.size() > 2 ? " anti-aliased" : "") << ", harmonic "
                    << k + 1;
            }
        }
    }
}

// At the file's own rate the stage's lateness is taken back, but its low-pass stays (nothing
// heard lies far enough below half the rate to lift it back without lifting the aliases):
// against plain 16x, -0.02 dB at 1 kHz, -0.16 at 3, -0.42 at 5, -0.66 at 7 and -1.18 at 9 kHz.
TEST(Antialias, AtTheFilesOwnRateLowersTheHighHarmonicsByWhatItStates) {
    const std::vector<double> reference =
        levels(harmonics(with(kSoftClip, {"--oversample", "16"})));
    const std::vector<double> got = levels(harmonics(with(kSoftClip, {"--antialias"})));
    const std::vector<std::pair<size_t, double>> stated{
        {1, -0.02}, {3, -0.16}, {5, -0.42}, {7, -0.66}, {9, -1.18}};
    for (const auto& [k, change] : stated) {
        EXPECT_NEAR(decibels(got[k - 1] / reference[k - 1]), change, 0.03) << "harmonic " << k;
    }
}

// A click goes in and comes out at the same sample, anti-aliased at every factor; the file
// keeps its length. At the file's own rate the stage spreads a lone click over three samples
// of one height (to within the identity table's own error), centred on the click's own.
TEST(Antialias, KeepsEveryClickInPlace) {
    ScratchDirectory scratch;
    constexpr size_t kFrames = 3001;
    const std::vector<size_t> clicks{1000, 2345}; // one per channel
    std::vector<int32_t> input(2 * kFrames, 0);
    input[2 * clicks[0]] = 8192;
    input[2 * clicks[1] + 1] = -8192;
    writeIntegerAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 16, input);
    for (const char* factor : {"1", "2", "4", "8", "16"}) {
        const RunResult result = runKerrow({"shape", "in.wav", "out.wav", "--preset", "identity",
                                            "--antialias", "--oversample", factor, "--block", "64"},
                                           scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const AudioData<int32_t> out = readIntegerAudio(scratch / "out.wav", 16);
        ASSERT_EQ(out.info.frames, static_cast<sf_count_t>(kFrames)) << factor;
        for (size_t c = 0; c < 2; ++c) {
            size_t loudest = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                if (std::abs(out.samples[2 * i + c]) > std::abs(out.samples[2 * loudest + c])) {
                    loudest = i;
                }
            }
            const auto at = [&](size_t i) { return out.samples[2 * i + c]; };
            if (std::string(factor) == "1") {
                const int32_t third = input[2 * clicks[c] + c] / 3;
                EXPECT_NEAR(at(clicks[c] - 1), third, 40) << "channel " << c;
                EXPECT_NEAR(at(clicks[c]), third, 40) << "channel " << c;
                EXPECT_NEAR(at(clicks[c] + 1), third, 40) << "channel " << c;
                EXPECT_EQ(at(clicks[c] - 2), 0);
                EXPECT_EQ(at(clicks[c] + 2), 0);
                continue;
            }
            EXPECT_EQ(loudest, clicks[c]) << "factor " << factor << ", channel " << c;
            EXPECT_GT(std::abs(at(loudest)), 4096) << factor;
        }
    }
}

} // namespace
} // namespace kerrow::cli_test
