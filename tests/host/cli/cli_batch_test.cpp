// kerrow shape -o DIR IN...: every file comes out as its own run of kerrow shape would make
// it, whatever the number of jobs; names that would collide, and files that fail, are told
// of without harm to the others.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

struct Input {
    const char* name;
    int format;
    int channels;
};

// Formats, sample widths and channel counts differ, so one batch has to handle each file by its
// own properties. The tests name these files directly, so a rename here must be carried through to
// them.
const std::vector<Input> kInputs = {
    {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
    {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
    {"three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3},
    {"long.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2},
    {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2}, // stereo.wav's name, another kind
};

// Googletest builds a new fixture for each test, so every test, and every refused case, starts
// with its own inputs and an empty `out` folder.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch.path() / "in");
        std::filesystem::create_directories(scratch.path() / "out");
        for (const Input& input : kInputs) {
            // The long file has 90000 frames against 20000 for the rest, so the jobs in a batch
            // are of unequal size.
            const size_t frames = std::string(input.name) == "long.aiff" ? 90000 : 20000;
            std::vector<float> samples(frames * static_cast<size_t>(input.channels));
            for (size_t i = 0; i < samples.size(); ++i) {
                // A repeatable sawtooth-like scatter instead of random numbers: the remainder runs
                // from 0 to 2000, which maps to -0.9 to 0.9. Sample 0 is -0.9; sample 1 has
                // remainder 1916 and becomes about 0.824.
                samples[i] = 0.9f * static_cast<float>((i * 7919) % 2001) / 1000.0f - 0.9f;
            }
            writeFloatAudio(scratch / ("in/" + std::string(input.name)), input.format,
                            input.channels, 44100, samples);
        }
    }

    std::vector<std::string> inputNames() const {
        std::vector<std::string> names;
        for (const Input& input : kInputs) {
            names.push_back("in/" + std::string(input.name));
        }
        return names;
    }

    ScratchDirectory scratch;
};

// The single runs come first and serve as the reference. They write to the scratch root under a
// `single-` prefix, so they neither overwrite the inputs nor mix with the batch's files in `out`.
// Both kinds of run get the same settings.
TEST_F(Batch, WritesWhatSingleRunsWriteWhateverTheJobs) {
    const std::vector<std::string> settings = {"--preset", "fold",    "--in-gain",
                                               "4",        "--block", "100"};
    for (const Input& input : kInputs) {
        std::vector<std::string> single = {"shape", "in/" + std::string(input.name),
                                           "single-" + std::string(input.name)};
        single.insert(single.end(), settings.begin(), settings.end());
        ASSERT_EQ(runKerrow(single, scratch.path()).status, 0);
    }
    for (const char* jobs : {"1", "3", "0"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> batch = {"shape", "-o", "out", "--jobs", jobs};
        const std::vector<std::string> names = inputNames();
        batch.insert(batch.end(), names.begin(), names.end());
        batch.insert(batch.end(), settings.begin(), settings.end());
        const RunResult result = runKerrow(batch, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        for (const Input& input : kInputs) {
            SCOPED_TRACE(input.name);
            const AudioData<float> expected =
                readFloatAudio(scratch / ("single-" + std::string(input.name)));
            const AudioData<float> got =
                readFloatAudio(scratch / ("out/" + std::string(input.name)));
            EXPECT_EQ(got.info.format, expected.info.format);
            // Samples are compared exactly, without tolerance, since the number of jobs must not
            // change a single value.
            EXPECT_EQ(got.samples, expected.samples);
        }
        // Emptying `out` makes each job count produce its own files; otherwise a later pass could
        // succeed on what an earlier one left. The folder is made again because -o expects it to
        // exist.
        std::filesystem::remove_all(scratch.path() / "out");
        std::filesystem::create_directories(scratch.path() / "out");
    }
}

TEST_F(Batch, TypeChangesEveryExtension) {
    const RunResult result = runKerrow(
        {"shape", "-o", "out", "-t", "flac", "in/mono.wav", "in/long.aiff"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The mask drops the sample-width bits, leaving just the container type to compare. This reads
    // the file's header, so a WAV merely named .flac would not pass.
    EXPECT_EQ(readFloatAudio(scratch / "out/mono.flac").info.format & SF_FORMAT_TYPEMASK,
              SF_FORMAT_FLAC);
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "out/long.flac"));
}

TEST_F(Batch, AFileThatFailsLeavesTheOthersDone) {
    // The bad file stands between two good ones on the command line, so stereo.wav shows that work
    // goes on after a failure and mono.wav that earlier output is kept.
    writeText(scratch / "in/notes.txt", "not audio");
    const RunResult result = runKerrow(
        {"shape", "-o", "out", "in/mono.wav", "in/notes.txt", "in/stereo.wav"}, scratch.path());
    // Status 1 marks a run in which some file failed, as against 2 for arguments refused up front.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot read 'in/notes.txt'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("1 of 3 files could not be shaped"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "out/mono.wav"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "out/stereo.wav"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out/notes.txt"));
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "out")) {
        // Leftovers are recognised by a leading dot in the name.
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file was left";
    }
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. `message` is a fragment to be found anywhere in the error text, not the whole of
// it.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// Googletest finds this by argument-dependent lookup, so it must stay in Refusal's namespace.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// Batch already brings in ::testing::Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Refused : public Batch, public ::testing::WithParamInterface<Refusal> {};

// Each is refused before anything is read or written, with the usage status.
TEST_P(Refused, BeforeAnyWork) {
    const RunResult result = runKerrow(GetParam().arguments, scratch.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // is_empty throws if the folder is absent, so this relies on SetUp having made `out`.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "out"));
}

// The first two cases reach a name clash differently: `in/../in/mono.wav` is the same file spelled
// another way, while `-t wav` turns stereo.flac into stereo.wav, which another input already
// claims. Without -t those two stereo files can share a batch, as the job-count test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"two_inputs_one_name",
                {"shape", "-o", "out", "in/mono.wav", "in/../in/mono.wav"},
                "would both write 'out/mono.wav'"},
        Refusal{
            "type_makes_one_name",
            {"shape", "-o", "out", "-t", "wav", "in/mono.wav", "in/stereo.wav", "in/stereo.flac"},
            "would both write"},
        Refusal{"no_folder", {"shape", "-o", "absent", "in/mono.wav"}, "'absent' is not a folder"},
        Refusal{"standard_input", {"shape", "-o", "out", "-"}, "standard input cannot be one"},
        Refusal{"null_output", {"shape", "-o", "out", "-n", "in/mono.wav"}, "excludes"},
        Refusal{"jobs_negative", {"shape", "-o", "out", "-j", "-1", "in/mono.wav"}, "--jobs"},
        Refusal{"several_without_folder",
                {"shape", "in/mono.wav", "out/a.wav", "out/b.wav"},
                "to shape several files, give -o DIR"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace kerrow::cli_test
