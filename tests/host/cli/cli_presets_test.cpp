// The named curves: each one a curve text exactly as the editor writes it.

#include "shaper/curve_text.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace kerrow::cli_test {
namespace {

// Checks the listing of the presets command: which names it has, that each text survives parsing
// and formatting unchanged, and that asking for one name prints that text alone. listedPresets()
// runs the program afresh on each call and gives the tests a map from name to curve text.
std::map<std::string, std::string> listedPresets() {
    const ScratchDirectory scratch;
    const RunResult result = runKerrow({"presets"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::map<std::string, std::string> presets;
    std::istringstream lines(result.out);
    std::string name, text;
    // Splits on white space, which works because a curve text holds none. An incomplete last pair
    // ends the loop unstored.
    while (lines >> name >> text) {
        presets[name] = text;
    }
    return presets;
}

TEST(Presets, TheNamedCurvesAreThere) {
    const auto presets = listedPresets();
    for (const char* name :
         {"identity", "soft-clip", "hard-clip", "fold", "invert", "full-wave-rectify"}) {
        EXPECT_TRUE(presets.contains(name)) << name;
    }
    EXPECT_EQ(presets.at("identity"), defaultCurveText);
}

TEST(Presets, EachIsElevenGroupsAsTheEditorWritesThem) {
    // One digit on either side of the point, so "(10.0,0.0)" or "(1,1)" would not count as a
    // group.
    const std::regex group(R"(\(-?\d\.\d,-?\d\.\d\))");
    for (const auto& [name, text] : listedPresets()) {
        const auto groups = std::distance(std::sregex_iterator(text.begin(), text.end(), group),
                                          std::sregex_iterator());
        EXPECT_EQ(groups, 11) << name;
        Curve points{};
        parseCurve(points, text);
        // The round trip also catches stray characters between the groups, which the count above
        // passes over.
        EXPECT_EQ(formatCurve(points), text) << name;
        for (size_t k = 0; k < points.size(); ++k) {
            // Point k sits at 10 * k in view units: k = 5 is x = 50, the 0 V of the text.
            EXPECT_FLOAT_EQ(points[k].x, 10.0f * k) << name << " point " << k;
        }
    }
}

TEST(Presets, OneByNameIsItsTextAlone) {
    const ScratchDirectory scratch;
    const auto presets = listedPresets();
    const RunResult result = runKerrow({"presets", "fold"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, presets.at("fold") + "\n");
}

} // namespace
} // namespace kerrow::cli_test
