// Standard input and output as sox users use them: "-" for IN or OUT, -t for the kind of
// file a name cannot give, and -n for a run that only meters.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kerrow::cli_test {
namespace {

std::vector<float> ramp(size_t samples) {
    std::vector<float> values;
    for (size_t i = 0; i < samples; ++i) {
        values.push_back(static_cast<float>(static_cast<double>(i % 400) / 400.0 - 0.5));
    }
    return values;
}

struct PipedCase {
    const char* name;
    int format;
    const char* extension;
    bool named; // the FIFO named as IN, rather than "-" reading it as standard input
};

void PrintTo(const PipedCase& c, std::ostream* out) {
    *out << c.name;
}

class PipedInput : public ::testing::TestWithParam<PipedCase> {};

// A FIFO cannot seek, as a pipe cannot: what libsndfile's FLAC decoder stumbled on.
TEST_P(PipedInput, ShapesAsTheFileWould) {
    const PipedCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string in = std::string("in") + c.extension;
    writeFloatAudio(scratch / in, c.format, 2, 44100, ramp(2 * 30000));
    ASSERT_EQ(runKerrow({"shape", in, std::string("ref") + c.extension, "--preset", "fold"},
                        scratch.path())
                  .status,
              0);
    ASSERT_EQ(mkfifo((scratch / "feed").c_str(), 0600), 0);

    std::thread feeder([&] { writeText(scratch / "feed", readText(scratch / in)); });
    const RunResult result = runKerrow(
        {"shape", c.named ? "feed" : "-", std::string("out") + c.extension, "--preset", "fold"},
        scratch.path(), c.named ? "/dev/null" : scratch / "feed");
    feeder.join();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Samples and format rather than bytes: a float WAV's PEAK chunk holds the time written.
    const AudioData<float> out = readFloatAudio(scratch / (std::string("out") + c.extension));
    const AudioData<float> ref = readFloatAudio(scratch / (std::string("ref") + c.extension));
    EXPECT_EQ(out.info.format, ref.info.format);
    EXPECT_EQ(out.samples, ref.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PipedInput,
    ::testing::Values(PipedCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", false},
                      PipedCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ".aiff", false},
                      PipedCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", false},
                      // Read from a pipe, libsndfile gives CAF no frames and RF64 too few,
                      // and takes W64's length for the largest there is.
                      PipedCase{"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, ".caf", false},
                      PipedCase{"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, ".rf64", false},
                      PipedCase{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, ".w64", false},
                      PipedCase{"named_fifo_wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav", true},
                      PipedCase{"named_fifo_flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac",
                                true}),
    [](const auto& test) { return std::string(test.param.name); });

struct DashOutCase {
    const char* name;
    std::vector<std::string> options;
    const char* sameAs; // the file that a name would have given
};

void PrintTo(const DashOutCase& c, std::ostream* out) {
    *out << c.name;
}

class DashOut : public ::testing::TestWithParam<DashOutCase> {};

TEST_P(DashOut, WritesStandardOutputInTheKindAsked) {
    const DashOutCase& c = GetParam();
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, ramp(12345));
    std::vector<std::string> named{"shape", "in.wav", c.sameAs};
    named.insert(named.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runKerrow(named, scratch.path()).status, 0);

    std::vector<std::string> arguments{"shape", "in.wav", "-"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, readText(scratch / c.sameAs));
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", c.sameAs}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, DashOut,
    ::testing::Values(DashOutCase{"input_kind", {}, "same.wav"},
                      DashOutCase{"flac", {"-t", "flac"}, "same.flac"},
                      DashOutCase{"aiff", {"--type", "AIFF"}, "same.aiff"},
                      DashOutCase{"caf_at_16_bits", {"-t", "caf", "-b", "16"}, "same.caf"}),
    [](const auto& test) { return std::string(test.param.name); });

// Standard output that carries OUT carries nothing else: the levels go to stderr there.
TEST(DashOutLevels, GoToStderr) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, ramp(800));
    for (const char* type : {"wav", "flac"}) {
        const std::string named = std::string("same.") + type;
        ASSERT_EQ(runKerrow({"shape", "in.wav", named}, scratch.path()).status, 0);
        const RunResult result =
            runKerrow({"shape", "in.wav", "-", "-t", type, "--levels"}, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, readText(scratch / named)) << type;
        EXPECT_THAT(result.err, ::testing::HasSubstr("in  in.wav: peak")) << type;
    }
}

TEST(NullOutput, MetersAndWritesNothing) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                    std::vector<float>(2 * 8000, 0.25f));
    const RunResult result =
        runKerrow({"shape", "in.wav", "-n", "--levels", "--preset", "invert"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, ::testing::StartsWith("in  in.wav: peak -12.0 dBFS"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("\nout -n: peak -12.0 dBFS"));
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
}

} // namespace
} // namespace kerrow::cli_test
