// kerrow generate: test signals written as a user's own files would be.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

// One command line for generate and the properties of the file it must write. OUT comes first in
// the arguments, because the test reads the file by that name.
struct GenerateCase {
    std::vector<std::string> arguments;
    int format;
    int channels;
    int sampleRate;
    sf_count_t frames;
    float peak;
};

void PrintTo(const GenerateCase& c, std::ostream* out) {
    *out << c.arguments.front();
}

class Generate : public ::testing::TestWithParam<GenerateCase> {};

// Checks the header fields first, then the loudest sample, then that the channels agree.
TEST_P(Generate, WritesTheSignalAsAsked) {
    const ScratchDirectory scratch;
    std::vector<std::string> arguments{"generate"};
    // The first case thus becomes generate sweep.wav --seconds 1 --rate 8000.
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const AudioData<float> audio = readFloatAudio(scratch / GetParam().arguments.front());
    EXPECT_EQ(audio.info.format, GetParam().format);
    EXPECT_EQ(audio.info.channels, GetParam().channels);
    EXPECT_EQ(audio.info.samplerate, GetParam().sampleRate);
    EXPECT_EQ(audio.info.frames, GetParam().frames);
    float peak = 0.0f;
    for (const float sample : audio.samples) {
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_FLOAT_EQ(peak, GetParam().peak);
    // Steps from frame to frame and compares the other channels with the first: the signal must be
    // the same in each. A mono file passes through the inner loop without a comparison.
    for (size_t i = 0; i < audio.samples.size(); i += static_cast<size_t>(audio.info.channels)) {
        for (int c = 1; c < audio.info.channels; ++c) {
            ASSERT_EQ(audio.samples[i + static_cast<size_t>(c)], audio.samples[i]) << i;
        }
    }
}

// Frames are seconds times rate: 0.5 s at 44100 Hz is 22050. The chord.flac row gives neither and
// so fixes the defaults, 144000 frames at 48000 Hz being 3 seconds.
const GenerateCase kGenerateCases[] = {
    {{"sweep.wav", "--seconds", "1", "--rate", "8000"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     1,
     8000,
     8000,
     0.5f},
    {{"chord.aiff", "--signal", "chord", "--channels", "2", "--format", "pcm24", "--seconds", "0.5",
      "--rate", "44100"},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
     2,
     44100,
     22050,
     0.5f},
    {{"chord.flac", "--signal", "chord"},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     1,
     48000,
     144000,
     0.5f},
    {{"quiet.wav", "--format", "float", "--peak", "2.5", "--seconds", "0.25"},
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     1,
     48000,
     12000,
     0.25f},
};

INSTANTIATE_TEST_SUITE_P(Cases, Generate, ::testing::ValuesIn(kGenerateCases));

// Counts sign changes between neighbours in the half-open range from from to to. Zero counts as
// positive, so -0.1, 0, 0.1 is one crossing and not two.
size_t zeroCrossings(const std::vector<float>& samples, size_t from, size_t to) {
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        crossings += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
    }
    return crossings;
}

// A cycle crosses zero about twice, so the crossings in a stretch of fixed length measure its
// frequency without a spectrum.
TEST(GenerateSweep, RisesFromLowToHigh) {
    const ScratchDirectory scratch;
    // Float samples keep the fades exact; the ends are compared with zero below.
    ASSERT_EQ(runKerrow({"generate", "sweep.wav", "--format", "float"}, scratch.path()).status, 0);
    const std::vector<float> sweep = readFloatAudio(scratch / "sweep.wav").samples;
    const size_t tenth = sweep.size() / 10;
    // 20 Hz to 20 kHz: the first tenth holds a few cycles, the last thousands.
    EXPECT_LT(zeroCrossings(sweep, 0, tenth), 40u);
    // At the default 3 seconds a tenth lasts 0.3 s, where 4000 crossings mean about 2000 cycles,
    // an average above 6 kHz.
    EXPECT_GT(zeroCrossings(sweep, sweep.size() - tenth, sweep.size()), 4000u);
    EXPECT_EQ(sweep.front(), 0.0f) << "faded in";
    EXPECT_LT(std::abs(sweep.back()), 1e-3f) << "faded out";
}

// Half an hour is made a block at a time: the whole signal held at once took 230 MB. The
// bound is what a second takes plus a margin, so a sanitizer's own memory does not count.
TEST(GenerateLong, StreamsInBoundedMemory) {
    const ScratchDirectory scratch;
    // The baseline: the same signal and rate, differing only in length, so the program's fixed
    // costs cancel out.
    const RunResult second =
        runKerrow({"generate", "short.wav", "--seconds", "1", "--rate", "8000"}, scratch.path());
    ASSERT_EQ(second.status, 0) << second.err;
    const RunResult result =
        runKerrow({"generate", "long.wav", "--seconds", "1800", "--rate", "8000"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The margin is 32 MB, counted in KB. The 14,400,000 samples would take about 58 MB as floats,
    // so holding them all at once would exceed it.
    EXPECT_LT(result.peakMemoryKb, second.peakMemoryKb + 32 * 1024);
    SF_INFO info{};
    SNDFILE* file = sf_open((scratch / "long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // Shows that the low memory was not reached by writing less than was asked for.
    EXPECT_EQ(info.frames, 1800 * 8000);
    sf_close(file);
}

} // namespace
} // namespace kerrow::cli_test
