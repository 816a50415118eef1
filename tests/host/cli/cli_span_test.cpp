// Input beyond the curve's span (-0.5..+0.5, the -5..+5 V the curve covers) is shaped as the
// curve's end points: shape says how much lay there and what gain brings it in, and --fit
// brings IN into the span before the module and back out after it.

#include "shaper/curve_text.h"
#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/module_driver.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;

// 100 samples: 10 of them at 0.8 or -0.8, the rest within 0.4.
std::vector<float> partlyBeyond() {
    std::vector<float> samples(100);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = i % 10 == 3 ? (i % 20 == 3 ? 0.8f : -0.8f) : 0.4f * std::sin(0.3f * i);
    }
    return samples;
}

struct SpanCase {
    const char* what;
    std::vector<float> input;
    std::vector<std::string> options;
    std::string note; // a part of stderr; empty: stderr stays empty
};

void PrintTo(const SpanCase& c, std::ostream* out) {
    *out << c.what;
}

class BeyondTheSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(BeyondTheSpan, IsCountedWithTheGainThatBringsItIn) {
    const ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, GetParam().input);
    std::vector<std::string> arguments{"shape", "in.wav", "out.wav"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    if (GetParam().note.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, HasSubstr(GetParam().note));
        // --fit is advised where it would help, never where it was given.
        const bool fitGiven = std::ranges::count(GetParam().options, "--fit") > 0;
        const bool infinite = GetParam().note.find("infinite") != std::string::npos;
        EXPECT_EQ(result.err.find("--fit") != std::string::npos, !fitGiven && !infinite)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

const SpanCase kSpanCases[] = {
    {"a tenth beyond",
     partlyBeyond(),
     {},
     "10 samples of 'in.wav' (10 %) lay beyond the curve's span of -0.5..+0.5 (-5..+5 V) and "
     "were shaped as its end points; --in-gain -4.1 brings them in"},
    {"the advised gain brings them in", partlyBeyond(), {"--in-gain", "-4.1"}, ""},
    {"the span's own ends are within", {0.5f, -0.5f, 0.25f}, {}, ""},
    {"an input gain can take it beyond",
     {0.3f, -0.1f, 0.0f, 0.0f},
     {"--in-gain", "6"},
     "1 samples of 'in.wav' (25 %) lay beyond"},
    {"--fit brings them in", partlyBeyond(), {"--fit"}, ""},
    // Advice only of what the options take: --in-gain goes down to -100 dB.
    {"a peak no gain reaches",
     {3e38f, -0.1f, 0.0f, 0.0f},
     {},
     "1 samples of 'in.wav' (25 %) lay beyond the curve's span of -0.5..+0.5 (-5..+5 V) and "
     "were shaped as its end points; they lie beyond the reach of --in-gain (-100 dB at least), "
     "or --fit brings IN in and back out"},
    {"infinities only",
     {INFINITY, -INFINITY, 0.1f, 0.0f},
     {},
     "2 samples of 'in.wav' (50 %) lay beyond the curve's span of -0.5..+0.5 (-5..+5 V) and "
     "were shaped as its end points; they are infinite, and no gain brings them in"},
    {"infinities under --fit", {INFINITY, 0.1f, 0.0f, 0.0f}, {"--fit"}, "they are infinite"},
    {"every sample beyond", {0.8f, -0.9f, 0.7f}, {}, "(100 %)"},
    {"the gain given counts in the advice",
     {0.8f, 0.1f},
     {"--in-gain", "-3"},
     "--in-gain -4.1 brings them in, or --fit"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BeyondTheSpan, ::testing::ValuesIn(kSpanCases));

// NaN has no place on the curve: it is counted, metered apart, and what it became said.
TEST(NotANumber, IsCountedAndWhatItBecameSaid) {
    const ScratchDirectory scratch;
    const std::vector<float> input{NAN, 0.25f, NAN, -0.25f, NAN, 0.0f};
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, input);
    const RunResult result = runKerrow({"shape", "in.wav", "out.wav", "--levels"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const float left = shapeDirectly({NAN}, defaultCurveText, 512, 8000).front();
    char became[32];
    std::snprintf(became, sizeof became, "came out as %.2f V", left * 10.0f);
    EXPECT_THAT(result.err, HasSubstr("3 samples of 'in.wav' were not numbers (NaN)"));
    EXPECT_THAT(result.err, HasSubstr(became));
    EXPECT_THAT(result.out, HasSubstr("in  in.wav: peak -12.0 dBFS (2.50 V), RMS -13.8 dBFS "
                                      "(2.04 V), and 3 samples not finite (NaN or inf)"));
    EXPECT_EQ(readFloatAudio(scratch / "out.wav").samples[0], left);
}

// Undoing the gain that brought a peak near the float's largest into the span stays finite.
TEST(Fit, KeepsAPeakNearTheLargestFloatFinite) {
    const ScratchDirectory scratch;
    std::vector<float> input(800);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = 3e38f * std::sin(0.1f * static_cast<float>(i));
    }
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, input);
    const RunResult result = runKerrow({"shape", "in.wav", "out.wav", "--fit"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<float> out = readFloatAudio(scratch / "out.wav").samples;
    EXPECT_TRUE(std::ranges::all_of(out, [](float y) { return std::isfinite(y); }));
    // The identity curve: the file comes back near as it was.
    EXPECT_NEAR(*std::ranges::max_element(out), *std::ranges::max_element(input), 1e33);
}

// --fit: the module sees IN with its peak at the span's end, and OUT gets the inverse gain.
TEST(Fit, ShapesTheWholeFileWithinTheSpanAndKeepsItsLevel) {
    const ScratchDirectory scratch;
    const std::vector<float> input = partlyBeyond();
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, input);
    const std::string curve = "(-5,-3)(-4,-3)(-3,-3)(-2,-2)(-1,-1)(0,0)(1,1)(2,2)(3,3)(4,3)(5,3)";

    const RunResult result =
        runKerrow({"shape", "in.wav", "out.wav", "--fit", "--curve", curve}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;

    // The largest float gain that keeps the peak of 0.8 within 0.5.
    float gain = 0.5f / 0.8f;
    while (0.8f * gain > 0.5f) {
        gain = std::nextafter(gain, 0.0f);
    }
    std::vector<float> fitted(input.size());
    std::ranges::transform(input, fitted.begin(), [&](float x) { return x * gain; });
    std::vector<float> expected = shapeDirectly(fitted, curve, 512, 8000);
    std::ranges::transform(expected, expected.begin(), [&](float y) { return y * (1.0f / gain); });
    EXPECT_EQ(readFloatAudio(scratch / "out.wav").samples, expected);
    // The peak of 0.8 met the curve's end at +5 V, which the curve takes to +3 V.
    EXPECT_NEAR(*std::ranges::max_element(expected), 0.8f * 0.6f, 1e-6f);
}

} // namespace
} // namespace kerrow::cli_test
