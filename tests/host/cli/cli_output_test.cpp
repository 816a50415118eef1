// Where OUT goes when it is not a plain new file: every command that writes one reaches the
// same place a shell redirection would, and a failed or interrupted run leaves what stood.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kerrow::cli_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct WritingCommand {
    const char* name;
    std::vector<std::string> before; // the arguments before OUT
    std::vector<std::string> after;
    const char* extension;
    bool printsOnStdout; // its own output shares standard output with OUT
};

const WritingCommand kCommands[] = {
    {"shape", {"shape", "in.wav"}, {"--preset", "soft-clip"}, ".wav", false},
    {"view", {"view"}, {}, ".png", false},
    {"plot", {"plot"}, {"--preset", "fold"}, ".png", false},
    {"edit", {"edit", "--drag", "60,60:90,40", "--png"}, {}, ".png", true},
};

enum class Kind {
    NewFile,
    PlainFile,
    ReadOnlyFile,
    Symlink,
    DanglingSymlink,
    HardLink,
    Fifo,
    DevNull,
    DevFull,
    DevStdout,
    Dash,
};

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::NewFile:
        return "new_file";
    case Kind::PlainFile:
        return "plain_file";
    case Kind::ReadOnlyFile:
        return "read_only_file";
    case Kind::Symlink:
        return "symlink";
    case Kind::DanglingSymlink:
        return "dangling_symlink";
    case Kind::HardLink:
        return "hard_link";
    case Kind::Fifo:
        return "fifo";
    case Kind::DevNull:
        return "dev_null";
    case Kind::DevFull:
        return "dev_full";
    case Kind::DevStdout:
        return "dev_stdout";
    case Kind::Dash:
        return "dash";
    }
    return "?";
}

struct OutputCase {
    WritingCommand command;
    Kind kind;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.command.name << " to a " << nameOf(c.kind);
}

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

class OutputKinds : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                        std::vector<float>(4000, 0.3f));
        const RunResult reference = run("ref" + std::string(command().extension));
        ASSERT_EQ(reference.status, 0) << reference.err;
        expected = readText(scratch / ("ref" + std::string(command().extension)));
        ASSERT_FALSE(expected.empty());
    }

    const WritingCommand& command() const { return GetParam().command; }

    std::vector<std::string> argumentsFor(const std::string& out) const {
        std::vector<std::string> arguments = command().before;
        arguments.push_back(out);
        arguments.insert(arguments.end(), command().after.begin(), command().after.end());
        return arguments;
    }

    RunResult run(const std::string& out) { return runKerrow(argumentsFor(out), scratch.path()); }

    ScratchDirectory scratch;
    std::string expected;
};

TEST_P(OutputKinds, ReachTheirPlace) {
    const std::string name = "out" + std::string(command().extension);
    const std::string out = scratch / name;
    const std::string target = scratch / ("target" + std::string(command().extension));
    const bool root = geteuid() == 0;

    switch (GetParam().kind) {
    case Kind::NewFile: {
        EXPECT_EQ(run(name).status, 0);
        EXPECT_EQ(readText(out), expected);
        break;
    }
    case Kind::PlainFile:
    case Kind::ReadOnlyFile: {
        const bool readOnly = GetParam().kind == Kind::ReadOnlyFile;
        writeText(out, "old content");
        chmod(out.c_str(), readOnly ? 0444 : 0604);
        const RunResult result = run(name);
        if (readOnly && !root) {
            EXPECT_NE(result.status, 0);
            EXPECT_THAT(result.err, HasSubstr("Permission denied"));
            EXPECT_EQ(readText(out), "old content");
        } else { // root may write any file, as it may with a shell's redirection
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(readText(out), expected);
        }
        EXPECT_EQ(statusOf(out).st_mode & 07777, readOnly ? 0444u : 0604u) << "mode kept";
        break;
    }
    case Kind::Symlink:
    case Kind::DanglingSymlink: {
        if (GetParam().kind == Kind::Symlink) {
            writeText(target, "old content");
            chmod(target.c_str(), 0640);
        }
        fs::create_symlink(fs::path(target).filename(), out);
        const RunResult result = run(name);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(out)) << "the link stays a link";
        EXPECT_EQ(readText(target), expected) << "and its target gets the content";
        if (GetParam().kind == Kind::Symlink) {
            EXPECT_EQ(statusOf(target).st_mode & 07777, 0640u);
        }
        break;
    }
    case Kind::HardLink: {
        writeText(target, "old content");
        fs::create_hard_link(target, out);
        const RunResult result = run(name);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readText(out), expected);
        EXPECT_EQ(readText(target), expected) << "the other name sees the same file";
        EXPECT_EQ(statusOf(out).st_ino, statusOf(target).st_ino);
        break;
    }
    case Kind::Fifo: {
        const std::string fifo = scratch / "pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = readText(fifo); });
        const RunResult result = run("pipe");
        reader.join();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(received, expected);
        EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode)) << "still a FIFO";
        break;
    }
    case Kind::DevNull:
    case Kind::DevFull: {
        // As root, a device node of our own, so that a program that renamed over its OUT
        // would replace only that; anyone else cannot replace the system's.
        const bool full = GetParam().kind == Kind::DevFull;
        std::string device = full ? "/dev/full" : "/dev/null";
        if (root) {
            const std::string own = scratch / (full ? "full" : "null");
            ASSERT_EQ(mknod(own.c_str(), S_IFCHR | 0666, statusOf(device).st_rdev), 0);
            device = own;
        }
        const struct stat before = statusOf(device);
        const RunResult result = run(device);
        if (full) {
            EXPECT_NE(result.status, 0);
            EXPECT_THAT(result.err, HasSubstr("cannot write '" + device + "': No space left"));
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
        }
        const struct stat after = statusOf(device);
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << device << " is still a device";
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_TRUE(S_ISCHR(statusOf("/dev/null").st_mode));
        break;
    }
    case Kind::DevStdout:
    case Kind::Dash: {
        // As root, a link of our own to where /dev/stdout leads.
        std::string stdoutName = GetParam().kind == Kind::Dash ? "-" : "/dev/stdout";
        if (root && stdoutName != "-") {
            fs::create_symlink("/proc/self/fd/1", scratch / "stdout");
            stdoutName = scratch / "stdout";
        }
        const RunResult result = run(stdoutName);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
        break;
    }
    }
    for (const std::string& left : scratch.names()) {
        EXPECT_FALSE(left.starts_with(".")) << "temporary file left: " << left;
    }
}

std::vector<OutputCase> outputCases() {
    std::vector<OutputCase> cases;
    for (const WritingCommand& command : kCommands) {
        for (int kind = 0; kind <= static_cast<int>(Kind::Dash); ++kind) {
            const bool onStdout =
                kind == static_cast<int>(Kind::DevStdout) || kind == static_cast<int>(Kind::Dash);
            if (!(onStdout && command.printsOnStdout)) {
                cases.push_back({command, static_cast<Kind>(kind)});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputKinds, ::testing::ValuesIn(outputCases()),
                         [](const auto& test) {
                             return std::string(test.param.command.name) + "_" +
                                    nameOf(test.param.kind);
                         });

// A run that fails leaves every kind of OUT as it stood.
TEST(OutputOnFailure, LeavesLinksAndTheirTargetsAlone) {
    ScratchDirectory scratch;
    writeText(scratch / "notes.txt", "not audio");
    writeText(scratch / "target.wav", "keep me");
    fs::create_symlink("target.wav", scratch / "link.wav");
    fs::create_hard_link(scratch / "target.wav", scratch / "hard.wav");
    const std::vector<std::string> before = scratch.names();

    for (const char* out : {"link.wav", "hard.wav"}) {
        const RunResult result = runKerrow({"shape", "notes.txt", out}, scratch.path());
        EXPECT_NE(result.status, 0) << out;
        EXPECT_EQ(readText(scratch / "target.wav"), "keep me") << out;
        EXPECT_TRUE(fs::is_symlink(scratch / "link.wav"));
        EXPECT_EQ(scratch.names(), before);
    }
}

// Files may grow to `bytes` only, and a write past that fails rather than killing the writer;
// the programs started meanwhile inherit both.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

// A picture the disk cannot hold in full: the encoder's own write fails part-way.
TEST(OutputOnFailure, PictureCutShortLeavesOutAsItStood) {
    ScratchDirectory scratch;
    const std::vector<std::vector<std::string>> commands = {
        {"plot", "out.png"},
        {"harmonics", "--png", "out.png"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        writeText(scratch / "out.png", "keep me");
        const std::vector<std::string> before = scratch.names();
        RunResult result;
        {
            const FileSizeLimit limit(8192);
            result = runKerrow(arguments, scratch.path());
        }
        EXPECT_EQ(result.status, 1) << arguments[0] << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr("cannot write 'out.png'")) << arguments[0];
        EXPECT_EQ(readText(scratch / "out.png"), "keep me") << arguments[0];
        EXPECT_EQ(scratch.names(), before) << arguments[0];
    }
}

struct InterruptCase {
    const char* name;
    int signal;
    bool outExisted;
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
    *out << c.name;
}

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

// IN is a FIFO the test holds open, so the run is surely under way, and stays so, when
// the signal comes: its temporary file is there.
TEST_P(Interrupted, LeavesNoTemporaryFileAndOutAsItWas) {
    const InterruptCase& c = GetParam();
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                    std::vector<float>(2 * 8000 * 60, 0.25f));
    const std::string source = readText(scratch / "source.wav");
    ASSERT_EQ(mkfifo((scratch / "feed").c_str(), 0600), 0);
    if (c.outExisted) {
        writeText(scratch / "out.wav", "keep me");
    }
    const std::vector<std::string> before = scratch.names();

    KerrowProcess kerrow({"shape", "feed", "out.wav"}, scratch.path());
    const int feed = open((scratch / "feed").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, source.data(), 65536), 65536);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : scratch.names()) {
            started = started || name.starts_with(".kerrow-");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started) << "no temporary file appeared";

    kill(kerrow.pid(), c.signal);
    const RunResult result = kerrow.wait();
    close(feed);
    EXPECT_EQ(result.signal, c.signal) << "ends as the signal would end it";
    EXPECT_EQ(scratch.names(), before);
    if (c.outExisted) {
        EXPECT_EQ(readText(scratch / "out.wav"), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(InterruptCase{"sigint_new_out", SIGINT, false},
                                           InterruptCase{"sigint_existing_out", SIGINT, true},
                                           InterruptCase{"sigterm_new_out", SIGTERM, false},
                                           InterruptCase{"sigterm_existing_out", SIGTERM, true},
                                           InterruptCase{"sighup_new_out", SIGHUP, false},
                                           InterruptCase{"sigquit_new_out", SIGQUIT, false},
                                           InterruptCase{"sigquit_existing_out", SIGQUIT, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file past the size limit is a failed write, not a death by SIGXFSZ that leaves the
// temporary file behind.
TEST(OutputOnFailure, FileSizeLimitLeavesNoTemporaryFile) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000,
                    std::vector<float>(2 * 80000, 0.25f));
    const std::vector<std::string> before = scratch.names();
    RunResult result;
    {
        const FileSizeLimit limit(200000);
        // The test's own process ignores SIGXFSZ; the program must not need that.
        std::signal(SIGXFSZ, SIG_DFL);
        result = runKerrow({"shape", "in.wav", "out.wav"}, scratch.path());
    }
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("cannot write 'out.wav'"));
    EXPECT_EQ(scratch.names(), before);
}

// Any name the folder takes can be written: the temporary file's name is short.
TEST(OutputName, OfTheLongestLengthIsWritten) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                    std::vector<float>(800, 0.25f));
    for (const size_t length : {248u, 255u}) {
        const std::string out = std::string(length - 4, 'n') + ".wav";
        const RunResult result = runKerrow({"shape", "in.wav", out}, scratch.path());
        EXPECT_EQ(result.status, 0) << length << ": " << result.err;
        EXPECT_TRUE(fs::exists(scratch.path() / out)) << length;
    }
}

// A run killed outright (SIGKILL) cannot clean up: what it leaves is named .kerrow-XXXXXX and
// holds little more than it had written, not the room the whole file would take.
TEST(OutputRoom, IsTakenInStepsSoAKilledRunLeavesLittle) {
    ScratchDirectory scratch;
    // A header that promises 2 GB of audio, and a FIFO that gives 64 KB of it.
    writeFloatAudio(scratch / "source.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000,
                    std::vector<float>(2 * 48000, 0.25f));
    std::string source = readText(scratch / "source.wav");
    const size_t data = source.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t promised = 2000000000u;
    std::memcpy(source.data() + data + 4, &promised, 4);
    ASSERT_EQ(mkfifo((scratch / "feed").c_str(), 0600), 0);

    KerrowProcess kerrow({"shape", "feed", "out.wav", "-q"}, scratch.path());
    const int feed = open((scratch / "feed").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, source.data(), 65536), 65536);
    std::string temporary;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (temporary.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : scratch.names()) {
            temporary = name.starts_with(".kerrow-") ? name : temporary;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(temporary.empty()) << "no temporary file appeared";
    kill(kerrow.pid(), SIGKILL);
    kerrow.wait();
    close(feed);
    struct stat left {};
    ASSERT_EQ(stat((scratch / temporary).c_str(), &left), 0);
    EXPECT_LE(left.st_blocks * 512, int64_t{100} << 20);
}

// A file with other hard links is filled in place; a signal in the middle of the fill waits
// for its end, so the file is old or new, never part of each.
TEST(Interrupted, FillInPlaceLeavesTheFileWhole) {
    ScratchDirectory scratch;
    constexpr size_t kFrames = 16 << 20; // 64 MB of float: a fill that takes a while
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000,
                    std::vector<float>(kFrames, 0.25f));
    const std::string old(fs::file_size(scratch.path() / "in.wav"), 'o');
    writeText(scratch / "out.wav", old);
    fs::create_hard_link(scratch.path() / "out.wav", scratch.path() / "other.wav");

    KerrowProcess kerrow({"shape", "in.wav", "out.wav", "-q"}, scratch.path());
    // The fill has begun when the first bytes are no longer the old ones.
    const int watched = open((scratch / "out.wav").c_str(), O_RDONLY);
    ASSERT_GE(watched, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char first = 'o';
    while (first == 'o' && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(pread(watched, &first, 1, 0), 1);
    }
    close(watched);
    ASSERT_NE(first, 'o') << "the fill never began";
    kill(kerrow.pid(), SIGINT);
    const RunResult result = kerrow.wait();
    EXPECT_EQ(result.signal, SIGINT) << "ends as the signal would end it";
    const std::string now = readText(scratch / "other.wav");
    if (now != old) {
        const AudioData<float> out = readFloatAudio(scratch / "other.wav");
        EXPECT_EQ(out.samples.size(), kFrames) << "neither old nor new";
        // A constant IN: every sample of OUT is the one the curve makes of it.
        EXPECT_EQ(out.samples.back(), out.samples.front()) << "neither old nor new";
    }
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "other.wav", "out.wav"}));
}

// Room is taken for OUT before it is written, from the length IN's header gives: what the file
// does not use is given back, even when IN holds less than its header promised.
TEST(OutputRoom, IsNoMoreThanTheFileTakes) {
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "IN cut short" : "IN whole");
        ScratchDirectory scratch;
        // A FLAC header gives the length, whatever follows it.
        std::vector<float> noise(2 * 200000);
        for (size_t i = 0; i < noise.size(); ++i) {
            noise[i] = static_cast<float>((i * 7919) % 1000) / 4000.0f;
        }
        writeFloatAudio(scratch / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise);
        if (cutShort) {
            fs::resize_file(scratch.path() / "in.flac",
                            fs::file_size(scratch.path() / "in.flac") / 4);
        }
        const RunResult result = runKerrow({"shape", "in.flac", "out.wav", "-q"}, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat out {};
        ASSERT_EQ(stat((scratch / "out.wav").c_str(), &out), 0);
        const off_t block = std::max<off_t>(out.st_blksize, 512);
        EXPECT_LE(out.st_blocks * 512, (out.st_size + block - 1) / block * block);
        EXPECT_EQ(out.st_size > 800000, !cutShort) << out.st_size;
    }
}

} // namespace
} // namespace kerrow::cli_test
