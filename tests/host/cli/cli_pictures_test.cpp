// kerrow view, edit and plot: the editor of the loaded library painted and dragged through
// its dispatcher, and the curve the audio side applies drawn.

#include "shaper/curve_text.h"
#include "tests/host/cli/picture_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

// Runs the view, edit and plot commands and checks the pixels of the PNG files and the exact curve
// text they leave. Pictures owns a scratch directory that lasts for one test: run() starts the
// program there with bare file names and picture() reads a file back, so a picture can be read
// only after the run that writes it. Edit is driven by a table whose rows give the arguments, the
// text due on stdout and the exact stderr.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kViewBackground = 0x1E2126;

// The default curve with its middle point at +1 V.
const std::string kLifted = "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,1.0)"
                            "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)";

// Callers pass a whole group, brackets included, so that "(0.0,0.0)" matches one point and not
// parts of two. Only the first match is replaced. A missing group records a failure and gives the
// text back unchanged, since replacing at npos would throw.
std::string withPoint(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class Pictures : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) {
        const RunResult result = runKerrow(arguments, scratch.path());
        // This check does not end the test, so a failed run also shows up in whatever the caller
        // checks next, with stderr printed here as the cause.
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    }
    Picture picture(const std::string& name) { return readPng(scratch / name); }

    ScratchDirectory scratch;
};

TEST_F(Pictures, ViewIsTheEditorsWhiteLinesOverTheHostsDarkView) {
    EXPECT_EQ(run({"view", "view.png"}).err, "");
    const Picture view = picture("view.png");
    ASSERT_EQ(view.width, 100) << "the size the editor asks for";
    ASSERT_EQ(view.height, 100);
    EXPECT_EQ(view.at(47, 47), kWhite) << "the middle handle's corner";
    EXPECT_EQ(view.at(50, 50), kWhite);
    EXPECT_EQ(view.at(20, 20), kViewBackground);
    // The two counts must add up to the whole picture, so a single blended or stray pixel fails
    // the test.
    EXPECT_EQ(std::count(view.pixels.begin(), view.pixels.end(), kWhite) +
                  std::count(view.pixels.begin(), view.pixels.end(), kViewBackground),
              100 * 100)
        << "nothing but the editor's pen and the background";
}

TEST_F(Pictures, ViewZoomsWithCrispPixelsAndTakesAnotherSize) {
    run({"view", "one.png"});
    run({"view", "three.png", "--zoom", "3"});
    const Picture one = picture("one.png");
    const Picture three = picture("three.png");
    ASSERT_EQ(three.width, 300);
    ASSERT_EQ(three.height, 300);
    for (int y = 0; y < three.height; ++y) {
        for (int x = 0; x < three.width; ++x) {
            // Integer division maps each 3 by 3 block to one source pixel: x of 297, 298 and 299
            // all read column 99. Smoothing between pixels would break the equality.
            ASSERT_EQ(three.at(x, y), one.at(x / 3, y / 3)) << x << "," << y;
        }
    }

    run({"view", "wide.png", "--size", "200x120"});
    const Picture wide = picture("wide.png");
    ASSERT_EQ(wide.width, 200);
    ASSERT_EQ(wide.height, 120);
    // The handle's corner lies 3 pixels up and left of its centre, here (100 - 3, 60 - 3).
    EXPECT_EQ(wide.at(97, 57), kWhite) << "the middle handle at (100, 60)";
    EXPECT_EQ(wide.at(47, 47), kViewBackground);
}

struct EditCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string shape;     // the text the editor leaves
    // Compared with the whole of stderr, so a case that leaves it empty demands silence.
    std::string note = ""; // on stderr
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.what;
}

class Edit : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edit, PrintsTheTextTheDragsLeave) {
    const ScratchDirectory scratch;
    std::vector<std::string> arguments{"edit"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, GetParam().note);
    EXPECT_EQ(result.out, GetParam().shape + "\n");
}

const std::string kHardClip = "(-5.0,-3.0)(-4.0,-3.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                              "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,3.0)(5.0,3.0)";

// In the 100 pixel view ten pixels are one volt, 0 V is at 50 and y grows downwards: a drag from
// 50,50 to 50,40 lifts the middle point to +1.0. At 200x200 the same volt takes 20 pixels. The
// point at 1 V is pressed at 60,40, whether or not the middle one has moved before.
const EditCase kEditCases[] = {
    {"middle point up 1 V", {"--drag", "50,50:50,40"}, kLifted},
    {"in steps", {"--drag", "50,50:50,40:7"}, kLifted},
    {"above the view stops at its top",
     {"--drag", "50,50:50,-30:8"},
     withPoint(defaultCurveText, "(0.0,0.0)", "(0.0,5.0)")},
    {"to the right stops short of the next point",
     {"--drag", "50,50:90,50"},
     withPoint(defaultCurveText, "(0.0,0.0)", "(0.9,0.0)")},
    {"a press on no handle changes nothing",
     {"--drag", "25,25:30,30"},
     defaultCurveText,
     "kerrow: --drag 25,25:30,30 pressed on no handle: the curve did not change\n"},
    {"drags in order",
     {"--drag", "50,50:50,40", "--drag", "60,40:60,30"},
     withPoint(kLifted, "(1.0,1.0)", "(1.0,2.0)")},
    {"in a larger view a pixel is less",
     {"--size", "200x200", "--drag", "100,100:100,80"},
     kLifted},
    {"from a preset",
     {"--preset", "hard-clip", "--drag", "50,50:50,40"},
     withPoint(kHardClip, "(0.0,0.0)", "(0.0,1.0)")},
};

INSTANTIATE_TEST_SUITE_P(Cases, Edit, ::testing::ValuesIn(kEditCases));

TEST_F(Pictures, EditWritesTheViewAfterItsDrags) {
    EXPECT_EQ(run({"edit", "--drag", "50,50:50,40", "--png", "edited.png"}).out, kLifted + "\n");
    const Picture edited = picture("edited.png");
    ASSERT_EQ(edited.width, 100);
    EXPECT_EQ(edited.at(47, 37), kWhite) << "the middle handle, 10 pixels up";
    // The default line from (50,50) to (60,40) runs through (53,47). After the drag that segment
    // is flat at y = 40, so the pixel must be clear. The old left corner would be a poor choice,
    // as the segment rising from (40,60) to (50,40) passes close to it.
    EXPECT_EQ(edited.at(53, 47), kViewBackground) << "where it was";
}

// A text the module reads oddly is no error: the user hears how the editor read it.
TEST_F(Pictures, AnOddTextIsShownAsTheEditorReadsIt) {
    const RunResult result = run({"edit", "--curve", "(1.5,-2)", "--drag", "25,25:30,30"});
    // The text gives one group, so only the first point changes and the other ten keep their
    // default values.
    EXPECT_EQ(result.err, "kerrow: curve read as " +
                              withPoint(defaultCurveText, "(-5.0,-5.0)", "(1.5,-2.0)") +
                              "\nkerrow: --drag 25,25:30,30 pressed on no handle: the curve did "
                              "not change\n");
    EXPECT_EQ(result.out, "(1.5,-2)\n") << "the host still holds the user's text";
}

TEST_F(Pictures, PlotDrawsTheCurveTheAudioSideApplies) {
    run({"plot", "fold.png", "--preset", "fold"});
    run({"plot", "again.png", "--preset", "fold"});
    run({"plot", "identity.png"});
    const Picture fold = picture("fold.png");
    ASSERT_EQ(fold.width, 640);
    ASSERT_EQ(fold.height, 640);
    EXPECT_EQ(fold.pixels, picture("again.png").pixels);
    // Equal pictures for equal arguments would also come from a plot that ignored the preset; this
    // line rules that out.
    EXPECT_NE(fold.pixels, picture("identity.png").pixels);
    constexpr uint32_t kCurveColour = 0x1F5FBF;
    constexpr uint32_t kPointColour = 0xF28C28;
    EXPECT_GT(std::count(fold.pixels.begin(), fold.pixels.end(), kCurveColour), 200);
    // Eleven points at more than 20 pixels each on average.
    EXPECT_GT(std::count(fold.pixels.begin(), fold.pixels.end(), kPointColour), 11 * 20);
}

} // namespace
} // namespace kerrow::cli_test
