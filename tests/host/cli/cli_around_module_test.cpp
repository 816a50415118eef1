// What `kerrow shape` does around the module: oversampling, the DC blocker and the dry/wet
// blend, each held against what it must give, computed here.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

std::vector<float> sine(double hertz, double amplitude, int sampleRate, size_t frames) {
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz *
                                                             static_cast<double>(i) / sampleRate));
    }
    return samples;
}

double rms(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

RunResult shape(const ScratchDirectory& scratch, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"shape", "in.wav", "out.wav"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runKerrow(arguments, scratch.path());
}

std::vector<uint32_t> bitsOf(const std::vector<float>& samples) {
    std::vector<uint32_t> bits(samples.size());
    std::ranges::transform(samples, bits.begin(),
                           [](float sample) { return std::bit_cast<uint32_t>(sample); });
    return bits;
}

// With nothing to do around the module, the output is the plain path's, bit for bit.
TEST(AroundTheModule, NeutralSettingsAreThePlainPath) {
    ScratchDirectory scratch;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> level(-0.7f, 0.7f);
    std::vector<float> input(2 * 3001);
    std::ranges::generate(input, [&] { return level(random); });
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, input);
    ASSERT_EQ(shape(scratch, {"--preset", "fold", "--block", "100"}).status, 0);
    const std::vector<uint32_t> plain = bitsOf(readFloatAudio(scratch / "out.wav").samples);

    for (const std::vector<std::string>& neutral :
         {std::vector<std::string>{"--oversample", "1"}, std::vector<std::string>{"--mix", "100"},
          std::vector<std::string>{"--oversample", "1", "--mix", "100"}}) {
        std::vector<std::string> arguments{"--preset", "fold", "--block", "100"};
        arguments.insert(arguments.end(), neutral.begin(), neutral.end());
        const RunResult result = shape(scratch, arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(bitsOf(readFloatAudio(scratch / "out.wav").samples), plain)
            << neutral[0] << " " << neutral[1];
    }
}

// A click goes in and comes out at the same sample, whatever the factor; the file keeps its
// format, channels and length.
TEST(AroundTheModule, OversamplingKeepsEveryClickInPlace) {
    ScratchDirectory scratch;
    constexpr size_t kFrames = 3001;
    const std::vector<size_t> clicks{1000, 2345}; // one per channel
    std::vector<int32_t> input(2 * kFrames, 0);
    input[2 * clicks[0]] = 8192;      // 2.5 V
    input[2 * clicks[1] + 1] = -8192; // -2.5 V
    writeIntegerAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 16, input);

    for (const char* factor : {"2", "4", "8", "16"}) {
        const RunResult result =
            shape(scratch, {"--preset", "identity", "--oversample", factor, "--block", "64"});
        ASSERT_EQ(result.status, 0) << result.err;
        const AudioData<int32_t> out = readIntegerAudio(scratch / "out.wav", 16);
        EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(out.info.samplerate, 44100);
        ASSERT_EQ(out.info.channels, 2);
        ASSERT_EQ(out.info.frames, static_cast<sf_count_t>(kFrames)) << factor;
        for (size_t c = 0; c < 2; ++c) {
            size_t loudest = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                if (std::abs(out.samples[2 * i + c]) > std::abs(out.samples[2 * loudest + c])) {
                    loudest = i;
                }
            }
            EXPECT_EQ(loudest, clicks[c]) << "factor " << factor << ", channel " << c;
            EXPECT_GT(std::abs(out.samples[2 * loudest + c]), 4096) << factor;
        }
    }
}

// Through `invert`, P percent of shaped signal leaves (1 - 2P/100) of the input: the dry path
// must line up with the shaped one to the sample, or the two no longer cancel.
struct MixCase {
    const char* mix;
    const char* oversample;
    double expectedGain;
};

TEST(AroundTheModule, MixBlendsTheDryInputLinedUp) {
    ScratchDirectory scratch;
    constexpr int kRate = 44100;
    const std::vector<float> input = sine(1000.0, 0.2, kRate, kRate / 2);
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, input);

    for (const MixCase& c :
         {MixCase{"0", "1", 1.0}, MixCase{"0", "8", 1.0}, MixCase{"25", "1", 0.5},
          MixCase{"50", "1", 0.0}, MixCase{"50", "4", 0.0}, MixCase{"75", "16", -0.5}}) {
        const RunResult result =
            shape(scratch, {"--preset", "invert", "--mix", c.mix, "--oversample", c.oversample});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<float> out = readFloatAudio(scratch / "out.wav").samples;
        ASSERT_EQ(out.size(), input.size());
        std::vector<float> error(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            error[i] = static_cast<float>(out[i] - c.expectedGain * input[i]);
        }
        // A sample's misalignment would leave -23 dB at 50 %; the table's own error is -60 dB.
        EXPECT_LT(decibels(rms(error, 2000, out.size() - 2000) / rms(input, 0, input.size())),
                  -45.0)
            << "mix " << c.mix << ", oversample " << c.oversample;
    }
}

// A full-wave-rectified 200 Hz sine of 5 V has a mean of 3.18 V; the blocker leaves none of
// it by the second half of three seconds.
TEST(AroundTheModule, DcBlockTakesOutTheRectifiersOffset) {
    ScratchDirectory scratch;
    constexpr int kRate = 44100;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate,
                    sine(200.0, 0.5, kRate, 3 * kRate));
    const auto secondHalfMean = [&] {
        const std::vector<float> out = readFloatAudio(scratch / "out.wav").samples;
        double sum = 0.0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) {
            sum += out[i];
        }
        return sum / static_cast<double>(out.size() - out.size() / 2);
    };

    ASSERT_EQ(shape(scratch, {"--preset", "full-wave-rectify"}).status, 0);
    EXPECT_NEAR(secondHalfMean(), 1.0 / std::numbers::pi, 0.002);
    for (const char* factor : {"1", "4"}) {
        const RunResult result =
            shape(scratch, {"--preset", "full-wave-rectify", "--dc-block", "--oversample", factor});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_LT(decibels(std::abs(secondHalfMean())), -90.0) << "oversample " << factor;
    }
}

// The blocker is the Butterworth high-pass it says: |H| = (f/fc)^2 / sqrt(1 + (f/fc)^4).
TEST(AroundTheModule, DcBlockIsASecondOrderButterworthAtFiveHertz) {
    ScratchDirectory scratch;
    constexpr int kRate = 8000;
    for (const double hertz : {1.25, 5.0, 20.0, 1000.0}) {
        const std::vector<float> input = sine(hertz, 0.2, kRate, 12 * kRate);
        writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, input);
        const RunResult result = shape(scratch, {"--preset", "identity", "--dc-block"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<float> out = readFloatAudio(scratch / "out.wav").samples;
        const double ratio = hertz / 5.0;
        const double expected = decibels(ratio * ratio / std::sqrt(1.0 + std::pow(ratio, 4)));
        // Settled after two seconds; the last eight hold whole periods of every tone.
        const size_t from = 4 * kRate;
        EXPECT_NEAR(decibels(rms(out, from, out.size()) / rms(input, from, input.size())), expected,
                    0.05)
            << hertz << " Hz";
    }
}

} // namespace
} // namespace kerrow::cli_test
