// The road of one edit through the library file: the mouse on the editor, the text on
// "shape", the host carrying it to the audio half, the rebuilt table, the shaped signal.
#include "curve_expectation.h"
#include "delivery_modes.h"
#include "host/core/session.h"
#include "library_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerrow::testing {
namespace {

constexpr int32_t kShape = 0;

// The default curve's text with the middle point's group replaced.
std::string withMiddlePoint(const char* group) {
    std::string text = defaultCurveText;
    const std::string middle = "(0.0,0.0)";
    return text.replace(text.find(middle), middle.size(), group);
}

// Shapes the curve's own test signal and checks it against what the curve gives.
void expectShapedBy(host::Session& session, const std::string& text) {
    const CurveExpectation curve(text);
    const std::vector<float> input = curve.testSignal();
    std::vector<float> output(input.size());
    session.process(input, output);
    curve.check(input, output);
}

class EndToEnd : public ::testing::TestWithParam<Delivery> {};

TEST_P(EndToEnd, ADragReachesTheSound) {
    host::SharedTables tables;
    host::Session::Options options;
    options.delivery = GetParam();
    options.blockSize = 256; // the test signal spans several blocks
    host::Session session(libraryFile(), tables, options);
    session.setInputStatus(PinStatus::Streaming);

    // The editor found "shape" empty and wrote the default, which the audio half now shapes by.
    ASSERT_EQ(session.pinText(kShape), defaultCurveText);
    EXPECT_EQ(session.audio().pin(kShape).text, defaultCurveText);
    expectShapedBy(session, defaultCurveText);

    // The press takes the middle handle; each move writes the whole curve again. The last
    // move runs past the right neighbour's limit (one unit short of it, at 59).
    session.editor().mouseDown(50, 50);
    const struct {
        int32_t x, y;
        const char* group;
    } moves[] = {{50, 40, "(0.0,1.0)"}, {53, 35, "(0.3,1.5)"}, {60, 20, "(0.9,3.0)"}};
    for (const auto& move : moves) {
        session.editor().mouseMove(move.x, move.y);
        const std::string expected = withMiddlePoint(move.group);
        ASSERT_EQ(session.pinText(kShape), expected) << "move to " << move.x << "," << move.y;
        EXPECT_EQ(session.audio().pin(kShape).text, expected) << "not carried to the audio half";
        expectShapedBy(session, expected);
    }
    session.editor().mouseUp(60, 20);
    EXPECT_EQ(session.editor().pendingNotices(), 0u);
    EXPECT_EQ(session.editor().countOf(GuiRequest::SetPinText), 1u + std::size(moves));
}

INSTANTIATE_TEST_SUITE_P(Delivery, EndToEnd, bothDeliveries(), deliveryName);

} // namespace
} // namespace kerrow::testing
