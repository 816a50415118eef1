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
        EXPECT_THAT(result.err, HasSubstr("--fit"));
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
};

INSTANTIATE_TEST_SUITE_P(Cases, BeyondTheSpan, ::testing::ValuesIn(kSpanCases));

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
