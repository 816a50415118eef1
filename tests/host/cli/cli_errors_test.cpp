// Every way a command line can fail: one short line on stderr naming the problem, exit
// status 2 for a wrong command line and 1 for work that could not be done, and no OUT (nor a
// temporary file) left behind.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One row of the table below: a command line, the text it must bring to stderr and the exit status
// that goes with it.
struct ErrorCase {
    // Shown through PrintTo when a case fails. The suite numbers its cases, so this text is what
    // tells a reader which one it was.
    const char* what;
    // Everything after the program's name. File names are relative, so they mean the files that
    // SetUp puts into the scratch directory.
    std::vector<std::string> arguments;
    const char* message; // a part of the one line on stderr
    int status;          // 2: the command line is wrong; 1: the work could not be done
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ErrorCase. Without it a failed case would be shown as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

// GoogleTest builds a new fixture for each case, so each starts from its own scratch directory and
// its own snapshot, and nothing one run leaves can be mistaken for the work of another.
class CommandLineError : public ::testing::TestWithParam<ErrorCase> {
protected:
    // Puts in place the inputs the table names. The names the table calls absent or nowhere must
    // not be created here, since those cases depend on their not existing.
    void SetUp() override {
        writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                        std::vector<float>(64, 0.25f));
        // Serves as IN for the --no-clobber case, where in.wav is the OUT that already exists.
        // With a second readable file, the refusal can be about OUT and not about the input.
        writeFloatAudio(scratch / "copy.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                        std::vector<float>(64, 0.25f));
        // Real audio in a container that kerrow refuses, which takes a different path from
        // notes.txt: the first must give "is not a kind kerrow reads", the second "cannot read".
        writeFloatAudio(scratch / "in.sph", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 1, 8000,
                        std::vector<float>(64, 0.25f));
        writeText(scratch / "notes.txt", "not audio at all\n");
        // Stands in turn for an input, an output and a curve file, to show that a name which
        // exists but is a directory is refused in each place.
        std::filesystem::create_directory(scratch / "folder");
        // Must stay the last step: a file made after this snapshot would look like something the
        // run had left behind.
        before = scratch.names();
    }

    ScratchDirectory scratch;
    std::vector<std::string> before;
};

// Runs one command line and holds it to the table's status and message, then to rules that are the
// same for all the cases: one line, a fixed prefix, an empty stdout and an unchanged directory.
TEST_P(CommandLineError, SaysWhatOnOneLineAndLeavesNoFile) {
    const RunResult result = runKerrow(GetParam().arguments, scratch.path());

    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    // Exactly one newline, so an empty stderr or a message without its line end fails as surely as
    // a second line does.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_LT(result.err.size(), 200u) << "a message, not a dump";
    EXPECT_THAT(result.err, ::testing::StartsWith("kerrow: "));
    // stdout may be someone's pipe, so a failed run must put nothing there, neither the error nor
    // a part of the result.
    EXPECT_EQ(result.out, "");
    // Compares names, not contents. That an existing OUT also keeps its bytes is checked by
    // ExistingOutputIsKept below.
    EXPECT_EQ(scratch.names(), before) << "an output or a temporary file was left";
}

// Each row should have a single thing wrong, or another check may answer first with a different
// message. Where the message is short, such as "excludes" or "--block", it pins down just the
// option or the kind of conflict. The size rows show that the limit counts the zoom: 1000x1000 at
// --zoom 20 would be 20000 pixels a side, and is refused under both values. Numeric rows tell
// apart text that is no number, a number that is not finite (1e400 overflows a double), one that
// is not whole and one out of range.
const ErrorCase kErrorCases[] = {
    {"unknown subcommand", {"squash"}, "squash", 2},
    {"missing input", {"shape", "absent.wav", "out.wav"}, "cannot read 'absent.wav'", 1},
    {"input not audio", {"shape", "notes.txt", "out.wav"}, "cannot read 'notes.txt'", 1},
    {"input a directory", {"shape", "folder", "out.wav"}, "cannot read 'folder'", 1},
    {"input of another format", {"shape", "in.sph", "out.wav"}, "is not a kind kerrow reads", 1},
    {"output in a missing directory",
     {"shape", "in.wav", "nowhere/out.wav"},
     "cannot write 'nowhere/out.wav'",
     1},
    {"output a directory", {"shape", "in.wav", "folder"}, "cannot write 'folder'", 1},
    {"unknown preset",
     {"shape", "in.wav", "out.wav", "--preset", "loud"},
     "unknown preset 'loud'",
     2},
    {"unknown preset to print", {"presets", "loud"}, "unknown preset 'loud'", 2},
    {"missing curve file",
     {"plot", "out.png", "--curve-file", "absent.txt"},
     "cannot read curve file 'absent.txt'",
     1},
    {"curve file a directory",
     {"view", "out.png", "--curve-file", "folder"},
     "cannot read curve file 'folder'",
     1},
    {"two curves at once",
     {"shape", "in.wav", "out.wav", "--curve", "(0,0)", "--preset", "fold"},
     "excludes",
     2},
    {"block of zero", {"shape", "in.wav", "out.wav", "--block", "0"}, "--block", 2},
    {"gain not a number", {"shape", "in.wav", "out.wav", "--in-gain", "loud"}, "--in-gain", 2},
    {"zoom of zero", {"view", "out.png", "--zoom", "0"}, "--zoom", 2},
    {"size without height", {"view", "out.png", "--size", "100"}, "bad --size '100'", 2},
    {"size of zero", {"view", "out.png", "--size", "0x100"}, "bad --size '0x100'", 2},
    {"size negative", {"view", "out.png", "--size", "100x-5"}, "bad --size '100x-5'", 2},
    {"size too large", {"view", "out.png", "--size", "5000x100"}, "bad --size '5000x100'", 2},
    {"size with junk", {"edit", "--drag", "1,1:2,2", "--size", "10x10px"}, "bad --size", 2},
    {"size too large zoomed",
     {"view", "out.png", "--size", "1000x1000", "--zoom", "20"},
     "bad --size '1000x1000' at --zoom 20",
     2},
    {"drag without an end", {"edit", "--drag", "50,50"}, "bad --drag '50,50'", 2},
    {"drag with one coordinate", {"edit", "--drag", "50,50:60"}, "bad --drag '50,50:60'", 2},
    {"drag not numbers", {"edit", "--drag", "a,b:c,d"}, "bad --drag 'a,b:c,d'", 2},
    {"drag of no steps", {"edit", "--drag", "50,50:60,60:0"}, "bad --drag '50,50:60,60:0'", 2},
    {"drag with a fourth part", {"edit", "--drag", "1,1:2,2:3:4"}, "bad --drag '1,1:2,2:3:4'", 2},
    {"bad drag after a good one",
     {"edit", "--drag", "50,50:60,60", "--drag", "5,5:"},
     "bad --drag '5,5:'",
     2},
    {"edit without drags", {"edit"}, "--drag is required", 2},
    {"library missing",
     {"shape", "in.wav", "out.wav", "--library", "absent.so"},
     "cannot load library 'absent.so'",
     1},
    {"library not a library",
     {"plot", "out.png", "--library", "notes.txt"},
     "cannot load library 'notes.txt'",
     1},
    {"library of another interface",
     {"view", "out.png", "--library", KERROW_OTHER_LIBRARY},
     "does not export getModuleProperties",
     1},
    {"library missing for the editor",
     {"edit", "--drag", "1,1:2,2", "--library", "absent.so"},
     "cannot load library 'absent.so'",
     1},
    {"signal of another name", {"generate", "out.wav", "--signal", "square"}, "--signal", 2},
    {"generated file of another kind", {"generate", "out.mp3"}, "kerrow does not write .mp3", 2},
    {"generated file of no kind", {"generate", "out"}, "its extension says which kind", 2},
    {"float samples in FLAC",
     {"generate", "out.flac", "--format", "float"},
     "cannot write 'out.flac'",
     2},
    {"generated file in a missing directory",
     {"generate", "nowhere/out.wav"},
     "cannot write 'nowhere/out.wav'",
     1},
    {"block not whole",
     {"shape", "in.wav", "out.wav", "--block", "1.5"},
     "--block: 1.5 is not a whole number",
     2},
    {"block not a number",
     {"shape", "in.wav", "out.wav", "--block", "abc"},
     "--block: 'abc' is not a number",
     2},
    {"block too large",
     {"shape", "in.wav", "out.wav", "--block", "99999999999"},
     "--block: 99999999999 is out of range: it must be from 1 to 1048576",
     2},
    {"input gain NaN",
     {"shape", "in.wav", "out.wav", "--in-gain", "nan"},
     "--in-gain: 'nan' is not a finite number",
     2},
    {"output gain NaN",
     {"shape", "in.wav", "out.wav", "--out-gain", "NaN"},
     "--out-gain: 'NaN' is not a finite number",
     2},
    {"output gain infinite",
     {"shape", "in.wav", "out.wav", "--out-gain", "-inf"},
     "--out-gain: '-inf' is not a finite number",
     2},
    {"gain beyond double",
     {"shape", "in.wav", "out.wav", "--in-gain", "1e400"},
     "--in-gain: '1e400' is not a finite number",
     2},
    {"gain out of range",
     {"shape", "in.wav", "out.wav", "--in-gain", "120"},
     "--in-gain: 120 is out of range: it must be from -100 to 100",
     2},
    {"peak NaN",
     {"generate", "out.wav", "--peak", "nan"},
     "--peak: 'nan' is not a finite number",
     2},
    {"seconds NaN",
     {"generate", "out.wav", "--seconds", "nan"},
     "--seconds: 'nan' is not a finite number",
     2},
    {"seconds infinite",
     {"generate", "out.wav", "--seconds", "infinity"},
     "--seconds: 'infinity' is not a finite number",
     2},
    {"rate not whole",
     {"generate", "out.wav", "--rate", "44100.5"},
     "--rate: 44100.5 is not a whole number",
     2},
    {"zoom NaN", {"view", "out.png", "--zoom", "nan"}, "--zoom: nan is not a whole number", 2},
    {"bits not whole",
     {"shape", "in.wav", "out.wav", "-b", "1.5"},
     "--bits: '1.5' is not one of 8, 16, 24, 32, 64",
     2},
    {"oversampling NaN",
     {"shape", "in.wav", "out.wav", "--oversample", "nan"},
     "--oversample: 'nan' is not one of 1, 2, 4, 8, 16",
     2},
    {"mix NaN",
     {"shape", "in.wav", "out.wav", "--mix", "nan"},
     "--mix: 'nan' is not a finite number",
     2},
    {"time limit of zero",
     {"validate", KERROW_LIBRARY_PATH, "--time-limit", "0"},
     "--time-limit: 0 is out of range: it must be above 0",
     2},
    {"time limit NaN",
     {"validate", KERROW_LIBRARY_PATH, "--time-limit", "nan"},
     "--time-limit: 'nan' is not a finite number",
     2},
    {"level not whole",
     {"validate", KERROW_LIBRARY_PATH, "--level", "2.5"},
     "--level: 2.5 is not a whole number",
     2},
    {"output of no name", {"shape", "in.wav", ""}, "OUT: an empty name names no file", 2},
    {"input of no name", {"shape", "", "out.wav"}, "IN: an empty name names no file", 2},
    {"picture of no name", {"plot", ""}, "an empty name names no file", 2},
    {"input missing", {"shape"}, "IN is required", 2},
    {"option cut short",
     {"shape", "in.wav", "out.wav", "--pre", "fold"},
     "unknown option '--pre' (did you mean --preset?)",
     2},
    {"unknown option",
     {"presets", "--loud"},
     "unknown option '--loud' (`kerrow presets --help` lists them)",
     2},
    {"argument too many",
     {"shape", "in.wav", "out.wav", "more.wav"},
     "unexpected argument 'more.wav'",
     2},
    {"quiet and verbose", {"-q", "-V", "presets"}, "excludes", 2},
    {"fit with a gain", {"shape", "in.wav", "out.wav", "--fit", "--in-gain", "3"}, "excludes", 2},
    {"fit from standard input", {"shape", "-", "out.wav", "--fit"}, "--fit reads IN twice", 2},
    {"output kept by --no-clobber",
     {"shape", "copy.wav", "in.wav", "--no-clobber"},
     "cannot write 'in.wav': it exists, and --no-clobber keeps it",
     1},
};

// No name generator is given, so cases are numbered from 0 by their place in the table, and a row
// put in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineError, ::testing::ValuesIn(kErrorCases));

// A failed run leaves a file already under OUT's name as it was.
TEST(CommandLineErrorOutput, ExistingOutputIsKept) {
    // A test of its own, because the table's fixture has no file called out.wav for a failed run
    // to damage.
    ScratchDirectory scratch;
    writeText(scratch / "out.wav", "keep me");
    writeText(scratch / "notes.txt", "not audio");

    const RunResult result = runKerrow({"shape", "notes.txt", "out.wav"}, scratch.path());

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(readText(scratch / "out.wav"), "keep me");
    // The comparison is by position, so it relies on names() listing notes.txt before out.wav,
    // although out.wav was written first.
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"notes.txt", "out.wav"}));
}

// Where the report would go is known from the command line: a place it cannot go stops the
// validation before its first check.
TEST(CommandLineErrorOutput, ValidateReportToNowhereRunsNoCheck) {
    ScratchDirectory scratch;
    // The directory absent does not exist, so the report cannot be opened, while the library and
    // the level are ones the command accepts. That leaves the report's place as the reason to
    // stop.
    const RunResult result =
        runKerrow({"validate", KERROW_LIBRARY_PATH, "--level", "1", "--json", "absent/report.json"},
                  scratch.path());
    EXPECT_EQ(result.status, 1);
    // Unlike the failures in the table, this message is looked for on stdout. Its tail is the
    // system's own text for a path that does not exist.
    EXPECT_THAT(result.out, HasSubstr("cannot write absent/report.json: No such file"));
    // The line that starts with this word would show that validation had begun, so its absence is
    // the proof that the report's place was tried first.
    EXPECT_THAT(result.out, Not(HasSubstr("validating ")));
    EXPECT_TRUE(scratch.names().empty());
}

// Without a subcommand: each one's name and what it does, apart.
TEST(CommandLineHelp, NoSubcommandListsEachApartFromWhatItDoes) {
    ScratchDirectory scratch;
    const RunResult result = runKerrow({}, scratch.path());
    EXPECT_EQ(result.status, 2);
    // The 13 is the length of the heading with its newline, so the listing starts at the first
    // subcommand.
    const std::string listing = result.err.substr(result.err.find("Subcommands:\n") + 13);
    std::istringstream lines(listing);
    int listed = 0;
    // Entries are indented by two spaces. The first line without that indent ends the listing, so
    // whatever text follows it is not matched.
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
        // The regex must match the whole line. One space followed by "space, once or more" asks
        // for at least two between name and description, so a long name that runs up against its
        // text fails.
        EXPECT_THAT(line, ::testing::MatchesRegex("  [a-z]+  +[A-Z].*")) << result.err;
        ++listed;
    }
    // Without a lower bound the test would pass on an empty listing, since the loop would then
    // have checked nothing.
    EXPECT_GE(listed, 10) << result.err;
}

// Asks for help by name, which is a success: status 0 and text on stdout, where running with no
// subcommand gives status 2 and the listing on stderr.
TEST(CommandLineHelp, EverySubcommandHasHelpWithTheExitStatuses) {
    ScratchDirectory scratch;
    for (const char* command :
         {"shape", "view", "edit", "plot", "presets", "generate", "validate"}) {
        const RunResult result = runKerrow({command, "--help"}, scratch.path());
        EXPECT_EQ(result.status, 0) << command;
        // The command's own name in the usage line shows that the help is that of the subcommand
        // and not the general one.
        EXPECT_THAT(result.out, HasSubstr(std::string("Usage: kerrow ") + command));
        EXPECT_THAT(result.out, HasSubstr("Exit status: 0 done; 1 ")) << command;
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
} // namespace kerrow::cli_test
