// Every way a command line can fail: one line on stderr naming the problem, a non-zero
// exit status, and no OUT (nor a temporary file) left behind.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;

struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message; // a part of the one line on stderr
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

class CommandLineError : public ::testing::TestWithParam<ErrorCase> {
protected:
    void SetUp() override {
        writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                        std::vector<float>(64, 0.25f));
        writeFloatAudio(scratch / "in.sph", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 1, 8000,
                        std::vector<float>(64, 0.25f));
        writeText(scratch / "notes.txt", "not audio at all\n");
        std::filesystem::create_directory(scratch / "folder");
        before = scratch.names();
    }

    ScratchDirectory scratch;
    std::vector<std::string> before;
};

TEST_P(CommandLineError, SaysWhatOnOneLineAndLeavesNoFile) {
    const RunResult result = runKerrow(GetParam().arguments, scratch.path());

    EXPECT_NE(result.status, 0);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_THAT(result.err, ::testing::StartsWith("kerrow: "));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(scratch.names(), before) << "an output or a temporary file was left";
}

const ErrorCase kErrorCases[] = {
    {"no subcommand", {}, "subcommand is required"},
    {"unknown subcommand", {"squash"}, "squash"},
    {"missing input", {"shape", "absent.wav", "out.wav"}, "cannot read 'absent.wav'"},
    {"input not audio", {"shape", "notes.txt", "out.wav"}, "cannot read 'notes.txt'"},
    {"input a directory", {"shape", "folder", "out.wav"}, "cannot read 'folder'"},
    {"input of another format", {"shape", "in.sph", "out.wav"}, "is not a kind kerrow reads"},
    {"output in a missing directory",
     {"shape", "in.wav", "nowhere/out.wav"},
     "cannot write 'nowhere/out.wav'"},
    {"output a directory", {"shape", "in.wav", "folder"}, "cannot write 'folder'"},
    {"unknown preset", {"shape", "in.wav", "out.wav", "--preset", "loud"}, "unknown preset 'loud'"},
    {"unknown preset to print", {"presets", "loud"}, "unknown preset 'loud'"},
    {"missing curve file",
     {"plot", "out.png", "--curve-file", "absent.txt"},
     "cannot read curve file 'absent.txt'"},
    {"curve file a directory",
     {"view", "out.png", "--curve-file", "folder"},
     "cannot read curve file 'folder'"},
    {"two curves at once",
     {"shape", "in.wav", "out.wav", "--curve", "(0,0)", "--preset", "fold"},
     "excludes"},
    {"block of zero", {"shape", "in.wav", "out.wav", "--block", "0"}, "--block"},
    {"gain not a number", {"shape", "in.wav", "out.wav", "--in-gain", "loud"}, "--in-gain"},
    {"zoom of zero", {"view", "out.png", "--zoom", "0"}, "--zoom"},
    {"size without height", {"view", "out.png", "--size", "100"}, "bad --size '100'"},
    {"size of zero", {"view", "out.png", "--size", "0x100"}, "bad --size '0x100'"},
    {"size negative", {"view", "out.png", "--size", "100x-5"}, "bad --size '100x-5'"},
    {"size too large", {"view", "out.png", "--size", "5000x100"}, "bad --size '5000x100'"},
    {"size with junk", {"edit", "--drag", "1,1:2,2", "--size", "10x10px"}, "bad --size"},
    {"size too large zoomed",
     {"view", "out.png", "--size", "1000x1000", "--zoom", "20"},
     "bad --size '1000x1000' at --zoom 20"},
    {"drag without an end", {"edit", "--drag", "50,50"}, "bad --drag '50,50'"},
    {"drag with one coordinate", {"edit", "--drag", "50,50:60"}, "bad --drag '50,50:60'"},
    {"drag not numbers", {"edit", "--drag", "a,b:c,d"}, "bad --drag 'a,b:c,d'"},
    {"drag of no steps", {"edit", "--drag", "50,50:60,60:0"}, "bad --drag '50,50:60,60:0'"},
    {"drag with a fourth part", {"edit", "--drag", "1,1:2,2:3:4"}, "bad --drag '1,1:2,2:3:4'"},
    {"bad drag after a good one",
     {"edit", "--drag", "50,50:60,60", "--drag", "5,5:"},
     "bad --drag '5,5:'"},
    {"edit without drags", {"edit"}, "--drag is required"},
    {"library missing",
     {"shape", "in.wav", "out.wav", "--library", "absent.so"},
     "cannot load library 'absent.so'"},
    {"library not a library",
     {"plot", "out.png", "--library", "notes.txt"},
     "cannot load library 'notes.txt'"},
    {"library of another interface",
     {"view", "out.png", "--library", KERROW_OTHER_LIBRARY},
     "does not export getModuleProperties"},
    {"library missing for the editor",
     {"edit", "--drag", "1,1:2,2", "--library", "absent.so"},
     "cannot load library 'absent.so'"},
    {"signal of another name", {"generate", "out.wav", "--signal", "square"}, "--signal"},
    {"generated file of another kind", {"generate", "out.mp3"}, "kerrow does not write .mp3"},
    {"generated file of no kind", {"generate", "out"}, "its extension says which kind"},
    {"float samples in FLAC",
     {"generate", "out.flac", "--format", "float"},
     "cannot write 'out.flac'"},
    {"generated file in a missing directory",
     {"generate", "nowhere/out.wav"},
     "cannot write 'nowhere/out.wav'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineError, ::testing::ValuesIn(kErrorCases));

// A failed run leaves a file already under OUT's name as it was.
TEST(CommandLineErrorOutput, ExistingOutputIsKept) {
    ScratchDirectory scratch;
    writeText(scratch / "out.wav", "keep me");
    writeText(scratch / "notes.txt", "not audio");

    const RunResult result = runKerrow({"shape", "notes.txt", "out.wav"}, scratch.path());

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(readText(scratch / "out.wav"), "keep me");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"notes.txt", "out.wav"}));
}

TEST(CommandLineHelp, EverySubcommandHasHelp) {
    ScratchDirectory scratch;
    for (const char* command : {"shape", "view", "edit", "plot", "presets", "generate"}) {
        const RunResult result = runKerrow({command, "--help"}, scratch.path());
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_THAT(result.out, HasSubstr(std::string("Usage: kerrow ") + command));
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
} // namespace kerrow::cli_test
