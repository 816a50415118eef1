// What each command loads: the heavy libraries come in only with the command that uses them.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kerrow::cli_test {
namespace {

// The dynamic loader names every object it maps on stderr while LD_DEBUG is set.
class LoaderReport {
public:
    // LD_DEBUG is read by the loader as a program starts, so setting it here leaves the running
    // test alone and reaches the programs started afterwards, which inherit the environment. A
    // report must therefore be alive before the first runKerrow() it is meant for.
    LoaderReport() { setenv("LD_DEBUG", "libs", 1); }
    // Without this, loader lines would fill the stderr of programs started by later tests. The
    // variable is removed outright, even if it had a value before the test.
    ~LoaderReport() { unsetenv("LD_DEBUG"); }
    LoaderReport(const LoaderReport&) = delete;
    LoaderReport& operator=(const LoaderReport&) = delete;
};

// Drawing, playing, transforms, resampling and the windowing system they bring along.
const std::vector<std::string> kHeavyLibraries{"libcairo",
                                               "libpng",
                                               "libfontconfig",
                                               "libfreetype",
                                               "libX11",
                                               "libxcb",
                                               "libSDL2",
                                               "libfftw3",
                                               "libsoxr",
                                               "liblilv",
                                               "kerrow-pictures",
                                               "kerrow-play",
                                               "kerrow-oversampling",
                                               "kerrow-analysis"};

// Plain substring search over the whole report, so "libcairo" also matches a line naming
// libcairo.so.2. Names come back in the order of kHeavyLibraries, not in load order, and once each
// however often the loader mentions them.
std::vector<std::string> heavyLibrariesIn(const std::string& loaderReport) {
    std::vector<std::string> found;
    for (const std::string& name : kHeavyLibraries) {
        if (loaderReport.find(name) != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

TEST(StartUp, ShapeLoadsNoHeavyLibrary) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
                    std::vector<float>(1600, 0.25f));
    const LoaderReport report;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"shape", "in.wav", "out.wav", "--levels"},
          std::vector<std::string>{"generate", "gen.wav", "--seconds", "0.1"},
          std::vector<std::string>{"presets"}, std::vector<std::string>{"--version"}}) {
        const RunResult result = runKerrow(arguments, scratch.path());
        // The status comes first because a program that stopped early might load nothing and so
        // pass the check below.
        ASSERT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
        EXPECT_EQ(heavyLibrariesIn(result.err), std::vector<std::string>{}) << arguments[0];
    }
}

// The other side of the same check: a command that draws or resamples loads what it uses.
TEST(StartUp, HeavyLibrariesComeWithTheirFirstUse) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                    std::vector<float>(800, 0.25f));
    const LoaderReport report;
    // Each case pairs a command line with the libraries it must load at the least; other heavy
    // ones may turn up without failing the case.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
        {{"plot", "plot.png"}, {"kerrow-pictures", "libcairo", "libpng", "libfontconfig"}},
        {{"shape", "in.wav", "out.wav", "--oversample", "2"}, {"kerrow-oversampling", "libsoxr"}},
        {{"harmonics", "--freq", "500"}, {"kerrow-analysis", "libfftw3", "libsoxr"}},
    };
    for (const auto& [arguments, expected] : cases) {
        const RunResult result = runKerrow(arguments, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> found = heavyLibrariesIn(result.err);
        // `found` holds only spellings from kHeavyLibraries and std::find wants an exact match, so
        // a name expected here must stand in that list too.
        for (const std::string& name : expected) {
            EXPECT_NE(std::find(found.begin(), found.end(), name), found.end())
                << arguments[0] << ": " << name;
        }
    }
    // The second case again with the factor at 1 instead of 2: the option alone must not bring in
    // libsoxr.
    EXPECT_EQ(
        heavyLibrariesIn(
            runKerrow({"shape", "in.wav", "out.wav", "--oversample", "1"}, scratch.path()).err),
        std::vector<std::string>{})
        << "--oversample 1 resamples nothing";
}

} // namespace
} // namespace kerrow::cli_test
