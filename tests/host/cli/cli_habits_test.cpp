// What a user of audio command lines expects besides the work itself: a usage summary, a
// version, -q and -V, --no-clobber, and a result on standard output that is never lost
// silently.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test runs the kerrow program in its own scratch directory and judges it by exit status, its
// two output streams and the files it leaves. GoogleTest builds a new fixture for each test and
// each table row, so no case sees another's output. The parameterized suites inherit this setup
// and take their command lines from tables. Status 2 is expected for a call without arguments, 1
// for a result that could not be delivered.
class Habits : public ::testing::Test {
protected:
    void SetUp() override {
        // Half of it beyond the curve's span: shape has something to say.
        writeFloatAudio(scratch / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000,
                        {0.1f, 0.8f, -0.9f, 0.2f});
    }
    // Runs inside the scratch directory, so the tables can use bare names such as loud.wav.
    RunResult run(const std::vector<std::string>& arguments) {
        return runKerrow(arguments, scratch.path());
    }

    // NoClobber counts the names in here, so another file added in SetUp would break that count.
    ScratchDirectory scratch;
};

TEST_F(Habits, AloneItPrintsAUsageSummary) {
    const RunResult result = run({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith("Usage: kerrow "));
    for (const char* command :
         {"shape", "presets", "generate", "validate", "view", "edit", "plot"}) {
        // The line break, two spaces and trailing space pin an entry of its own in the list:
        // "view" inside a sentence would not match.
        EXPECT_THAT(result.err, HasSubstr(std::string("\n  ") + command + " ")) << command;
    }
}

TEST_F(Habits, VersionAndHelp) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // MatchesRegex must match the whole text, so anything printed after a line like "kerrow 1.2.3"
    // fails.
    EXPECT_THAT(version.out, ::testing::MatchesRegex("kerrow [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"-q", "-V", "--no-clobber", "--version", "Exit status: 0 done"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
}

struct Loudness {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> said;    // parts of stderr
    std::vector<std::string> notSaid; // and what must not be there
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Loudness's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Loudness& c, std::ostream* out) {
    *out << c.what;
}

class HowMuchIsSaid : public Habits, public ::testing::WithParamInterface<Loudness> {};

// -q leaves only errors; -V adds what was done; either goes before or after the subcommand.
TEST_P(HowMuchIsSaid, OnStderr) {
    const RunResult result = run(GetParam().arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& part : GetParam().said) {
        EXPECT_THAT(result.err, HasSubstr(part));
    }
    for (const std::string& part : GetParam().notSaid) {
        EXPECT_THAT(result.err, Not(HasSubstr(part)));
    }
}

const Loudness kLoudness[] = {
    {"notes by default",
     {"shape", "loud.wav", "out.wav"},
     {"beyond the curve's span"},
     {"library "}},
    {"-q: nothing", {"-q", "shape", "loud.wav", "out.wav"}, {}, {"kerrow"}},
    {"-q after the subcommand", {"shape", "loud.wav", "out.wav", "-q"}, {}, {"kerrow"}},
    {"-q hides how the curve was read",
     {"view", "v.png", "--curve", "(1.5,-2)", "--quiet"},
     {},
     {"kerrow"}},
    {"-V: the library really loaded and the settings",
     {"-V", "shape", "loud.wav", "out.wav", "--block", "64"},
     {"kerrow: library /", "kerrow.so\n", "in blocks of 64", "beyond the curve's span"},
     {}},
};

// Cases are numbered by their place in the table, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, HowMuchIsSaid, ::testing::ValuesIn(kLoudness));

struct Clobber {
    const char* what;
    std::vector<std::string> arguments; // each writes "out.*"
    const char* out;
};

void PrintTo(const Clobber& c, std::ostream* out) {
    *out << c.what;
}

class NoClobber : public Habits, public ::testing::WithParamInterface<Clobber> {};

// A file under OUT's name stays as it was, mode and all; without one the command writes.
TEST_P(NoClobber, KeepsWhatIsThereAndWritesWhatIsNot) {
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.emplace_back("--no-clobber");
    const RunResult fresh = run(arguments);
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    // Zeroed, so that if stat fails the size check below fails too instead of reading garbage.
    struct stat written {};
    EXPECT_EQ(stat((scratch / GetParam().out).c_str(), &written), 0);
    EXPECT_GT(written.st_size, 5);

    writeText(scratch / GetParam().out, "keep");
    // A mode unlike the 0644 a new file gets under the common umask 022, so a file replaced by a
    // new one would show.
    chmod((scratch / GetParam().out).c_str(), 0640);
    const RunResult kept = run(arguments);
    EXPECT_EQ(kept.status, 1);
    EXPECT_THAT(kept.err, HasSubstr("it exists, and --no-clobber keeps it"));
    EXPECT_EQ(readText(scratch / GetParam().out), "keep");
    struct stat after {};
    stat((scratch / GetParam().out).c_str(), &after);
    // The mask drops the file type bits: 0100640 becomes 0640.
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // The two are loud.wav and the kept output.
    EXPECT_EQ(scratch.names().size(), 2u) << "no temporary file is left";
}

const Clobber kClobber[] = {
    {"shape", {"shape", "loud.wav", "out.wav"}, "out.wav"},
    {"generate", {"generate", "out.wav", "--seconds", "0.01"}, "out.wav"},
    {"view", {"view", "out.png"}, "out.png"},
    {"plot", {"plot", "out.png"}, "out.png"},
    {"edit", {"edit", "--drag", "50,50:50,40", "--png", "out.png"}, "out.png"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoClobber, ::testing::ValuesIn(kClobber));

class LostOutput : public Habits, public ::testing::WithParamInterface<std::vector<std::string>> {};

// What a command prints is its result: standard output on a full disk is an error.
TEST_P(LostOutput, IsAnError) {
    // Opening /dev/full succeeds and only writing fails, so a short result held in a buffer may
    // not fail until it is flushed.
    const RunResult result = runKerrow(GetParam(), scratch.path(), "/dev/null", "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, ::testing::StartsWith("kerrow: cannot write standard output"));
    // One line means the error is told once and alone. The shape row therefore needs -q, or the
    // note on loud.wav's span would add another.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostOutput,
    ::testing::Values(std::vector<std::string>{"presets"},
                      std::vector<std::string>{"presets", "fold"},
                      std::vector<std::string>{"edit", "--drag", "50,50:50,40"},
                      std::vector<std::string>{"-q", "shape", "loud.wav", "out.wav", "--levels"},
                      std::vector<std::string>{"validate", KERROW_LIBRARY_PATH, "--only",
                                               "properties", "--seed", "1"}));

} // namespace
} // namespace kerrow::cli_test
