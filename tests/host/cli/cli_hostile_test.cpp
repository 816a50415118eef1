// What a hurried user or a hostile file may hand the command line: an output that is its own
// input, inputs that cannot be read twice, rates the chain cannot serve, files that are no
// audio or no curve, and inputs of no frames at all. Each is refused before any work or
// handled as sound sense says; none hangs, none gives a wrong result with exit status 0.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/picture_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kerrow::cli_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::vector<float> sine(size_t frames, double step = 0.05) {
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(0.4 * std::sin(step * static_cast<double>(i)));
    }
    return samples;
}

struct SelfCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const SelfCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputIsInput : public ::testing::TestWithParam<SelfCase> {};

// Compared by identity: the same file under another name, a link, or "./" is the same file.
TEST_P(OutputIsInput, IsRefusedBeforeAnyWork) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, sine(2 * 800));
    fs::create_directory(scratch.path() / "sub");
    writeFloatAudio(scratch / "sub/b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, sine(400));
    fs::create_symlink("a.wav", scratch.path() / "link.wav");
    fs::create_hard_link(scratch.path() / "a.wav", scratch.path() / "hard.wav");
    const std::string a = readText(scratch / "a.wav");
    const std::string b = readText(scratch / "sub/b.wav");
    const std::vector<std::string> before = scratch.names();

    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(), {"--preset", "fold"});
    const RunResult result = runKerrow(arguments, scratch.path());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("itself: writing it would lose what it holds"));
    EXPECT_EQ(readText(scratch / "a.wav"), a);
    EXPECT_EQ(readText(scratch / "sub/b.wav"), b);
    EXPECT_EQ(scratch.names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputIsInput,
    ::testing::Values(SelfCase{"same_name", {"shape", "a.wav", "a.wav"}},
                      SelfCase{"dot_slash", {"shape", "a.wav", "./a.wav"}},
                      SelfCase{"symbolic_link", {"shape", "link.wav", "a.wav"}},
                      SelfCase{"hard_link", {"shape", "a.wav", "hard.wav"}},
                      SelfCase{"batch_into_its_folder", {"shape", "-o", ".", "a.wav"}},
                      SelfCase{"batch_into_a_folder_of_inputs",
                               {"shape", "-o", "sub", "a.wav", "sub/b.wav"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Standard output redirected onto IN is IN too.
TEST(OutputIsInput, StandardOutputOntoInIsRefused) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, sine(800));
    const std::string a = readText(scratch / "a.wav");
    const RunResult result = runKerrow({"shape", "-", "/dev/stdout"}, scratch.path(),
                                       scratch / "a.wav", scratch / "a.wav");
    EXPECT_EQ(result.status, 2) << result.err;
}

// --fit reads IN twice: a FIFO or a pipe would give its bytes once, or block on a second open.
TEST(FitInput, ThatCannotBeReadTwiceIsRefused) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo((scratch / "feed").c_str(), 0600), 0);
    // No one writes the FIFO: a run that opened it would wait for ever, so the test would hang.
    const RunResult result = runKerrow({"shape", "feed", "out.wav", "--fit"}, scratch.path());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("--fit reads IN twice: 'feed' is not a file that can be "
                                      "read twice"));
    EXPECT_FALSE(fs::exists(scratch.path() / "out.wav"));
}

struct RateCase {
    const char* name;
    int rate;
    std::vector<std::string> options;
    std::string message; // empty: shaped, and every sample finite
};

void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class ChainAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ChainAtRate, ServesItOrRefusesIt) {
    const RateCase& c = GetParam();
    ScratchDirectory scratch;
    std::vector<float> offset(64, 0.3f);
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, c.rate, offset);
    std::vector<std::string> arguments{"shape", "in.wav", "out.wav", "--preset", "fold"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    if (c.message.empty()) {
        ASSERT_EQ(result.status, 0) << result.err;
        for (const float y : readFloatAudio(scratch / "out.wav").samples) {
            ASSERT_TRUE(std::isfinite(y));
        }
    } else {
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(scratch.path() / "out.wav"));
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ChainAtRate,
    ::testing::Values(
        RateCase{"dc_block_at_1_hz", 1, {"--dc-block"}, "it needs a rate above 10 Hz"},
        RateCase{"dc_block_at_8_hz", 8, {"--dc-block"}, "it needs a rate above 10 Hz"},
        RateCase{"dc_block_at_11_hz", 11, {"--dc-block"}, ""},
        RateCase{"oversampled_beyond_32_bits",
                 INT32_MAX / 2,
                 {"--oversample", "4"},
                 "is beyond the largest rate a module takes (2147483647 Hz)"},
        RateCase{"oversampled_within_32_bits", INT32_MAX / 4, {"--oversample", "4"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A curve text is a few hundred bytes; a file given by mistake is refused, not read whole.
TEST(CurveFile, ThatIsNoCurveIsRefused) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "audio.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, sine(8000));
    writeText(scratch / "long.txt", std::string(5000, ' ') + "(0,0)");
    writeText(scratch / "words.txt", "hello\n");
    writeText(scratch / "good.txt", "(-5,-5)(5,5)\n");
    const std::pair<const char*, const char*> cases[] = {
        {"audio.wav", "is longer than a curve text"},
        {"long.txt", "is longer than a curve text"},
        {"/dev/zero", "is longer than a curve text"}, // an endless source
        {"words.txt", "holds no curve text"},
    };
    for (const auto& [file, message] : cases) {
        const RunResult result =
            runKerrow({"plot", "out.png", "--curve-file", file}, scratch.path());
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_THAT(result.err,
                    HasSubstr(std::string("cannot read curve file '") + file + "': it " + message))
            << file;
        EXPECT_LT(result.peakMemoryKb, 200 * 1024) << file;
    }
    EXPECT_EQ(runKerrow({"plot", "out.png", "--curve-file", "good.txt"}, scratch.path()).status, 0);
}

// The first bytes decide the kind, before any of libsndfile's decoders parses the file: what
// is not one of ours never reaches them (an MPEG stream, say), and an ID3 tag before a WAV is
// read past as before.
TEST(InputKind, IsToldFromTheFirstBytes) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, sine(800));
    std::string mpeg;
    for (int frame = 0; frame < 20; ++frame) {
        mpeg += std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0');
    }
    writeText(scratch / "in.mp3", mpeg);
    const std::string tag =
        std::string("ID3\x04\x00\x00\x00\x00\x00\x10", 10) + std::string(16, '\0');
    writeText(scratch / "tagged.wav", tag + readText(scratch / "in.wav"));

    for (const char* piped : {"", "-"}) {
        const RunResult mp3 =
            *piped ? runKerrow({"shape", "-", "out.wav"}, scratch.path(), scratch / "in.mp3")
                   : runKerrow({"shape", "in.mp3", "out.wav"}, scratch.path());
        EXPECT_EQ(mp3.status, 1);
        EXPECT_THAT(mp3.err, HasSubstr("': it is not a kind kerrow reads (wav, aiff"));
        const RunResult tagged =
            *piped ? runKerrow({"shape", "-", "out.wav"}, scratch.path(), scratch / "tagged.wav")
                   : runKerrow({"shape", "tagged.wav", "out.wav"}, scratch.path());
        EXPECT_EQ(tagged.status, 0) << tagged.err;
        EXPECT_EQ(readFloatAudio(scratch / "out.wav").samples.size(), 800u);
    }
}

// harmonics cannot measure a fundamental whose window lobe reaches half the rate.
TEST(HarmonicsFrequency, TooNearHalfTheRateIsRefused) {
    ScratchDirectory scratch;
    for (const char* freq : {"23999.9", "23996.3", "24000", "30000"}) {
        const RunResult result = runKerrow({"harmonics", "--freq", freq}, scratch.path());
        EXPECT_EQ(result.status, 2) << freq << ": " << result.out;
        EXPECT_THAT(result.err, HasSubstr("--freq")) << freq;
        EXPECT_EQ(result.out, "") << freq;
    }
    // Well below it, or a frequency whose periods fit whole (no window), is measured.
    for (const char* freq : {"23990.3", "23999"}) {
        const RunResult result = runKerrow({"harmonics", "--freq", freq}, scratch.path());
        EXPECT_EQ(result.status, 0) << freq << ": " << result.err;
    }
}

// Standard output that carries a file carries nothing else.
TEST(StandardOutput, CarriesOnlyTheFile) {
    ScratchDirectory scratch;
    const RunResult chart = runKerrow({"harmonics", "--png", "-"}, scratch.path());
    ASSERT_EQ(chart.status, 0) << chart.err;
    writeText(scratch / "chart.png", chart.out);
    EXPECT_GT(readPng(scratch / "chart.png").width, 0);
    EXPECT_EQ(chart.out.find("THD"), std::string::npos);
    EXPECT_THAT(chart.err, HasSubstr("THD"));
}

// Files of no frames, and rates so low that a log axis from 20 Hz has nothing to show.
TEST(Spectrogram, OfNoFramesOrALowRateEndsAndSaysWhy) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, {});
    writeFloatAudio(scratch / "empty.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, 8000, {});
    for (const char* in : {"empty.wav", "empty.au"}) {
        const RunResult result = runKerrow({"spectrogram", in, "out.png"}, scratch.path());
        EXPECT_EQ(result.status, 1) << in;
        EXPECT_THAT(result.err, HasSubstr("holds no samples")) << in;
        EXPECT_FALSE(fs::exists(scratch.path() / "out.png"));
    }
    for (const int rate : {40, 20, 8}) {
        std::vector<float> tone(static_cast<size_t>(rate) * 4);
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<float>(0.5 * std::sin(0.5 * std::numbers::pi * i)); // rate / 4
        }
        writeFloatAudio(scratch / "low.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, rate, tone);
        const RunResult result = runKerrow({"spectrogram", "low.wav", "out.png", "--window", "256",
                                            "--width", "64", "--height", "64"},
                                           scratch.path());
        ASSERT_EQ(result.status, 0) << rate << ": " << result.err;
        // The tone at a quarter of the rate lights the plot: it is not blank.
        const Picture picture = readPng(scratch / "out.png");
        EXPECT_GT(std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size(), 40u)
            << rate;
    }
}

// Ten minutes of audio: its mono mix alone would be 110 MB, and it takes no more than a
// second's picture of the same size, from a file, a pipe (spooled) or a FIFO alike.
TEST(Spectrogram, HoldsThePictureNotTheInput) {
    ScratchDirectory scratch;
    for (const auto& [name, seconds] : {std::pair{"short.wav", "1"}, {"long.wav", "600"}}) {
        ASSERT_EQ(runKerrow({"-q", "generate", name, "--seconds", seconds, "--rate", "48000",
                             "--channels", "1", "--format", "pcm16"},
                            scratch.path())
                      .status,
                  0);
    }
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    const std::vector<std::string> picture = {"--title", "T", "--width", "400"};
    const auto run = [&](const std::string& in, const std::string& out,
                         const std::string& standardInput) {
        std::vector<std::string> arguments = {"spectrogram", in, out};
        arguments.insert(arguments.end(), picture.begin(), picture.end());
        return runKerrow(arguments, scratch.path(), standardInput);
    };
    const RunResult second = run("short.wav", "short.png", "/dev/null");
    ASSERT_EQ(second.status, 0) << second.err;
    const RunResult plain = run("long.wav", "plain.png", "/dev/null");
    const RunResult piped = run("-", "piped.png", scratch / "long.wav");
    std::thread feeder([&] {
        std::ofstream(scratch / "fifo", std::ios::binary)
            << std::ifstream(scratch / "long.wav", std::ios::binary).rdbuf();
    });
    const RunResult fifo = run("fifo", "fifo.png", "/dev/null");
    feeder.join();
    for (const RunResult* result : {&plain, &piped, &fifo}) {
        ASSERT_EQ(result->status, 0) << result->err;
        EXPECT_LT(result->peakMemoryKb, second.peakMemoryKb + 32 * 1024);
    }
    EXPECT_EQ(readText(scratch / "piped.png"), readText(scratch / "plain.png"));
    EXPECT_EQ(readText(scratch / "fifo.png"), readText(scratch / "plain.png"));
}

// The columns' moments follow from the length, so a file that ends before its header says is
// drawn as the file of what it holds, not stretched over frames it lacks.
TEST(Spectrogram, OfAFileCutShortIsOfWhatItHolds) {
    ScratchDirectory scratch;
    const std::vector<float> samples = sine(24000, 0.3);
    writeFloatAudio(scratch / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, samples);
    const auto bytes = fs::file_size(scratch / "full.wav");
    fs::copy_file(scratch / "full.wav", scratch / "cut.wav");
    fs::resize_file(scratch / "cut.wav", bytes - 2 * 10000);
    writeFloatAudio(scratch / "held.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                    std::vector<float>(samples.begin(), samples.end() - 10000));
    for (const char* in : {"cut.wav", "held.wav"}) {
        const RunResult result = runKerrow(
            {"spectrogram", in, std::string(in) + ".png", "--title", "T", "--window", "1024"},
            scratch.path());
        ASSERT_EQ(result.status, 0) << in << ": " << result.err;
    }
    EXPECT_EQ(readText(scratch / "cut.wav.png"), readText(scratch / "held.wav.png"));
}

} // namespace
} // namespace kerrow::cli_test
