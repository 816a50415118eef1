// kerrow shape against the module driven directly: the same curve and blocks give the same
// samples, whatever the channel count, block size or file format.

#include "shaper/curve_text.h"
#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/module_driver.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;

// Uneven points, so that every segment of the table has a slope of its own.
const std::string kCurve = "(-5.0,-4.2)(-4.1,-3.0)(-2.9,-2.5)(-2.0,-0.4)(-1.3,1.1)(0.2,0.3)"
                           "(0.9,-0.8)(2.2,2.9)(3.1,4.4)(4.4,3.7)(5.0,5.0)";
constexpr int kSampleRate = 44100;

// Frames that fill no block size exactly, each channel its own random signal over and beyond
// the curve's range, and the edges of the range itself.
std::vector<std::vector<float>> testChannels(int channels, size_t frames) {
    std::mt19937 random(20261222);
    // The span ends at 0.5, so about two in seven of these values lie beyond it.
    std::uniform_real_distribution<float> level(-0.7f, 0.7f);
    std::vector<std::vector<float>> signal(static_cast<size_t>(channels));
    for (auto& channel : signal) {
        // Besides zero and the span's ends, this holds full scale on both sides, values a hair
        // inside the ends, and 1e-40, which a float can hold only as a subnormal. Each channel
        // begins with these eight and then differs, because the generator runs on from one channel
        // to the next.
        channel = {-0.5f, 0.5f, 0.0f, -1.0f, 1.0f, 0.4999999f, -0.4999999f, 1e-40f};
        while (channel.size() < frames) {
            channel.push_back(level(random));
        }
    }
    return signal;
}

// Needs at least one channel, and channels of equal length: the first one's size sets the number
// of frames.
std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
    std::vector<float> interleaved;
    for (size_t i = 0; i < channels[0].size(); ++i) {
        for (const auto& channel : channels) {
            interleaved.push_back(channel[i]);
        }
    }
    return interleaved;
}

// Undoes interleave() for one channel, with c counted from 0: for three channels and c = 1 it
// takes the samples 1, 4, 7 and so on.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c) {
    std::vector<float> channel;
    for (size_t i = static_cast<size_t>(c); i < interleaved.size();
         i += static_cast<size_t>(channels)) {
        channel.push_back(interleaved[i]);
    }
    return channel;
}

// Signals over the whole sample range: the note of what lay beyond the curve, and nothing else.
const char* const kOnlyBeyondSpan =
    "(kerrow: [0-9]+ samples of [^\n]* lay beyond the curve's span[^\n]*\n)?";

struct ShapeCase {
    int channels;
    int block;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.channels << " channels, block " << c.block;
}

class ShapeLikeTheModule : public ::testing::TestWithParam<ShapeCase> {
protected:
    ScratchDirectory scratch;
};

// The file holds 5000 frames, so blocks of 7, 512 and 4096 end in a shorter one of 2, 392 and 904
// frames. The reference gets the same block size as the program, and each channel is compared on
// its own against a separate run of the module.
TEST_P(ShapeLikeTheModule, SampleForSample) {
    const auto [channels, block] = GetParam();
    const auto input = testChannels(channels, 5000);
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, kSampleRate,
                    interleave(input));

    const RunResult result = runKerrow(
        {"shape", "in.wav", "out.wav", "--curve", kCurve, "--block", std::to_string(block)},
        scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The pattern has to match the whole of stderr, so any further line fails here.
    EXPECT_THAT(result.err, ::testing::MatchesRegex(kOnlyBeyondSpan));
    EXPECT_EQ(result.out, "");

    const AudioData<float> out = readFloatAudio(scratch / "out.wav");
    ASSERT_EQ(out.info.channels, channels);
    ASSERT_EQ(out.info.frames, 5000);
    for (int c = 0; c < channels; ++c) {
        // Floats are compared exactly, without tolerance: the file stores the samples as 32 bit
        // floats, so nothing is rounded on the way.
        EXPECT_EQ(channelOf(out.samples, channels, c),
                  shapeDirectly(input[static_cast<size_t>(c)], kCurve, block, kSampleRate))
            << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ShapeLikeTheModule,
                         ::testing::Values(ShapeCase{1, 1}, ShapeCase{1, 7}, ShapeCase{1, 512},
                                           ShapeCase{1, 4096}, ShapeCase{3, 1}, ShapeCase{3, 7},
                                           ShapeCase{3, 512}, ShapeCase{3, 4096}));

// The host's own level controls sit on either side of the module.
TEST(Shape, GainsComeBeforeAndAfterTheModule) {
    ScratchDirectory scratch;
    const std::vector<float> input = testChannels(1, 600)[0];
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kSampleRate, input);

    const RunResult result = runKerrow(
        {"shape", "in.wav", "out.wav", "--curve", kCurve, "--in-gain", "-6", "--out-gain", "3.5"},
        scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;

    // The gains are narrowed to float before they are multiplied in; keeping them as double could
    // change the last bit and break the exact comparison below. -6 dB is about 0.501 and +3.5 dB
    // about 1.496.
    const auto before = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    const auto after = static_cast<float>(std::pow(10.0, 3.5 / 20.0));
    std::vector<float> attenuated;
    for (const float sample : input) {
        attenuated.push_back(sample * before);
    }
    // The curve is not a straight line, so the two gains cannot be merged or swapped: the first
    // decides which part of the curve a sample meets, the second only scales the result.
    std::vector<float> expected = shapeDirectly(attenuated, kCurve, 512, kSampleRate);
    for (float& sample : expected) {
        sample *= after;
    }
    EXPECT_EQ(readFloatAudio(scratch / "out.wav").samples, expected);
}

// Integer samples stand for k / 2^(bits-1) on the way in and go back the same way, rounded
// to the nearest whole number: with the module's own output taken away, nothing is left.
struct IntegerFormat {
    const char* name;
    int format;
    // Gives the full scale of 2^(bits-1) used to turn samples into the module's floats and back,
    // so it must agree with the subtype in format.
    int bits;
    int channels;
    int sampleRate;
};

void PrintTo(const IntegerFormat& f, std::ostream* out) {
    *out << f.name;
}

class IntegerScaling : public ::testing::TestWithParam<IntegerFormat> {
protected:
    ScratchDirectory scratch;
};

TEST_P(IntegerScaling, NullsAgainstTheModule) {
    const IntegerFormat& f = GetParam();
    // 64 bits wide, because 2^31 for the 32 bit format does not fit an int32_t. The ramp below
    // counts in the same type for that reason.
    const int64_t fullScale = int64_t{1} << (f.bits - 1);
    // Every value of the narrow formats; for the wide ones a ramp over the whole range that
    // keeps both extremes.
    std::vector<int32_t> samples;
    // Aims at 65536 values whatever the width. At 8 bits 256 / 65536 is 0, which the lower bound
    // of 1 turns into a step that still advances; 16 bits also give 1, 24 bits give 256 and 32
    // bits give 65536.
    const int64_t step = std::max<int64_t>(1, (2 * fullScale) / 65536);
    for (int64_t value = -fullScale; value < fullScale; value += step) {
        samples.push_back(static_cast<int32_t>(value));
    }
    samples.push_back(static_cast<int32_t>(fullScale - 1));
    samples.resize(samples.size() / static_cast<size_t>(f.channels) *
                   static_cast<size_t>(f.channels));
    writeIntegerAudio(scratch / "in", f.format, f.channels, f.sampleRate, f.bits, samples);

    const RunResult result =
        runKerrow({"shape", "in", "out", "--preset", "identity"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The identity curve ends at -5 and +5 V, half of full scale, so a 16 bit output stays within
    // -16384..16384 however large the input is.
    EXPECT_THAT(result.err, ::testing::MatchesRegex(kOnlyBeyondSpan)) << "nothing clips";

    const AudioData<int32_t> out = readIntegerAudio(scratch / "out", f.bits);
    // Neither file name has an extension, so the format of the output has to follow from the input
    // file.
    EXPECT_EQ(out.info.format, f.format);
    EXPECT_EQ(out.info.channels, f.channels);
    EXPECT_EQ(out.info.samplerate, f.sampleRate);
    ASSERT_EQ(out.samples.size(), samples.size());

    std::vector<float> asVolts;
    for (const int32_t sample : samples) {
        // The division is done in double and narrowed once. Going to float first would round a 32
        // bit sample before it is scaled.
        asVolts.push_back(static_cast<float>(static_cast<double>(sample) / fullScale));
    }
    for (int c = 0; c < f.channels; ++c) {
        const std::vector<float> shaped =
            shapeDirectly(channelOf(asVolts, f.channels, c), defaultCurveText, 512, f.sampleRate);
        const std::vector<int32_t> got = [&] {
            std::vector<int32_t> channel;
            for (size_t i = static_cast<size_t>(c); i < out.samples.size();
                 i += static_cast<size_t>(f.channels)) {
                channel.push_back(out.samples[i]);
            }
            return channel;
        }();
        size_t differing = 0;
        for (size_t i = 0; i < shaped.size(); ++i) {
            // Scales in double too, so that the rounding to a whole number is the only one at this
            // point.
            const auto expected =
                static_cast<int32_t>(std::nearbyint(static_cast<double>(shaped[i]) * fullScale));
            // Differences are counted and checked once for each channel, so a wrong scale gives
            // one number instead of thousands of failures.
            differing += got[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IntegerScaling,
    ::testing::Values(
        IntegerFormat{"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, 1, 8000},
        IntegerFormat{"wav_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 1, 44100},
        IntegerFormat{"aiff_24_stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 2, 96000},
        IntegerFormat{"flac_16_stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 2, 48000},
        IntegerFormat{"wav_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 1, 22050}),
    [](const auto& test) { return std::string(test.param.name); });

// 12 dB is a factor of about 3.98, which takes 0.4 to about 1.59. At 16 bits that is about 52180,
// so each of the 100 samples is stored as 32767, while the float file keeps 1.59. The input stays
// inside the curve's span of 0.5, so no note about the span joins the clip message and stderr can
// be compared whole.
TEST(Shape, SaysHowManySamplesClippedInAnIntegerFormat) {
    ScratchDirectory scratch;
    writeIntegerAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 16,
                      std::vector<int32_t>(100, 13107)); // 0.4: 4 V
    writeFloatAudio(scratch / "in-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000,
                    std::vector<float>(100, 0.4f));

    const RunResult clipped =
        runKerrow({"shape", "in.wav", "out.wav", "--out-gain", "12"}, scratch.path());
    EXPECT_EQ(clipped.status, 0);
    EXPECT_EQ(clipped.err, "kerrow: 100 samples clipped in 'out.wav': beyond the full scale of "
                           "Signed 16 bit PCM\n");
    EXPECT_EQ(readIntegerAudio(scratch / "out.wav", 16).samples, std::vector<int32_t>(100, 32767));

    const RunResult floating =
        runKerrow({"shape", "in-float.wav", "out-float.wav", "--out-gain", "12"}, scratch.path());
    EXPECT_EQ(floating.status, 0);
    EXPECT_EQ(floating.err, "") << "a float file holds samples beyond full scale";
    EXPECT_GT(readFloatAudio(scratch / "out-float.wav").samples.at(0), 1.5f);
}

// Piped, a long file shows no progress, and only --levels prints anything.
TEST(Shape, PrintsLevelsWhenAskedAndNoProgressWhenPiped) {
    ScratchDirectory scratch;
    // A constant signal has the same peak and RMS: 20 * log10(0.25) is -12.04, printed as -12.0
    // dBFS.
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                    std::vector<float>(8000 * 4 * 2, 0.25f)); // four seconds at 2.5 V

    const RunResult quiet = runKerrow({"shape", "in.wav", "out.wav"}, scratch.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    const RunResult told =
        runKerrow({"shape", "in.wav", "out.wav", "--preset", "invert", "--levels"}, scratch.path());
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.err, "");
    // Inverting turns +2.5 V into -2.5 V, and the peak is of the magnitude, so the output line
    // shows the same level. Only the start of stdout is compared; what follows the output's peak
    // is left open.
    EXPECT_THAT(told.out, ::testing::StartsWith("in  in.wav: peak -12.0 dBFS (2.50 V), RMS -12.0 "
                                                "dBFS (2.50 V)\nout out.wav: peak -12.0 dBFS"));
}

} // namespace
} // namespace kerrow::cli_test
