// One placed module made through the library file: what the host holds, what it carries
// between the halves, and how it drives the audio half.
#include "host/core/editor_canvas.h"
#include "host/core/session.h"
#include "shaper/transfer_table.h"
#include "tests/boundary/curve_expectation.h"
#include "tests/boundary/delivery_modes.h"
#include "tests/boundary/library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kerrow::testing {
namespace {

constexpr int32_t kShape = 0;
constexpr int32_t kReset = 3;

// The default curve with its middle point at +1 V.
const std::string kLifted = "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,1.0)"
                            "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)";

host::Session::Options optionsFor(Delivery delivery, int32_t handle = 0) {
    host::Session::Options options;
    options.delivery = delivery;
    options.handle = handle;
    options.blockSize = 64;
    return options;
}

std::vector<float> shaped(host::Session& session, const std::vector<float>& input) {
    std::vector<float> output(input.size());
    session.process(input, output);
    return output;
}

float shapedZero(host::Session& session) {
    return shaped(session, std::vector<float>(1, 0.0f))[0];
}

class SessionTest : public ::testing::TestWithParam<Delivery> {
protected:
    host::SharedTables tables;
};

TEST_P(SessionTest, StartsWithTheDefaultCurveOnBothHalves) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam()));
    EXPECT_EQ(session.pinIndex("shape"), kShape);
    EXPECT_EQ(session.pinIndex("Reset"), kReset);
    EXPECT_EQ(session.pinIndex("nothing"), -1);
    EXPECT_EQ(session.pinText(kShape), defaultCurveText);
    EXPECT_EQ(session.audio().pin(kShape).text, defaultCurveText);
    EXPECT_EQ(session.editor().pendingNotices(), 0u);
    // The editor reads its own default back, so a press on the middle handle hits.
    session.editor().mouseDown(50, 50);
    session.editor().mouseMove(50, 40);
    session.editor().mouseUp(50, 40);
    EXPECT_EQ(session.pinText(kShape), kLifted);
}

TEST_P(SessionTest, EachHalfsRequestsReachItsOwnHost) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam(), 0x2c));
    EXPECT_EQ(session.audio().record()->hostHandle, session.audio().handle());
    EXPECT_EQ(session.editor().record()->hostHandle, session.editor().handle());
    EXPECT_EQ(session.audio().countOf(AudioRequest::GetHandle), 1u);
    char name[kTableNameSize];
    formatTableName(name, 0x2c);
    EXPECT_NE(tables.find(name), nullptr);
    EXPECT_EQ(session.editor().countOf(GuiRequest::SetSize), 1u);
    EXPECT_EQ(session.editor().viewSize().width, 100);
    EXPECT_EQ(session.editor().countOf(GuiRequest::SetPinText), 1u);
}

TEST_P(SessionTest, TheHostsOwnChangesReachBothHalves) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam()));
    session.setInputStatus(PinStatus::Streaming);
    session.setPinText(kShape, kLifted);
    EXPECT_EQ(session.audio().pin(kShape).text, kLifted);
    EXPECT_EQ(shapedZero(session), 0.1f);
    // The editor read the host's text: the middle handle is where the text put it.
    session.editor().mouseDown(50, 40);
    session.editor().mouseMove(50, 30);
    session.editor().mouseUp(50, 30);
    EXPECT_NE(session.pinText(kShape).find("(0.0,2.0)"), std::string::npos);

    // Reset high: the editor puts the default back, and the audio half follows.
    session.setPinValue(kReset, 1);
    EXPECT_EQ(session.pinText(kShape), defaultCurveText);
    EXPECT_EQ(session.audio().pin(kShape).text, defaultCurveText);
    EXPECT_EQ(session.audio().pin(kReset).value, 1.0);
    EXPECT_EQ(shapedZero(session), 0.0f);
    session.setPinValue(kReset, 0);
    EXPECT_EQ(session.pinText(kShape), defaultCurveText);
}

TEST_P(SessionTest, ASleepingModuleIsCalledAgainOnlyAfterAChange) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam()));
    session.audio().clearCounts();
    const std::vector<float> still(64 * 3, 0.0f); // a stopped input holds one value
    EXPECT_EQ(shaped(session, still), std::vector<float>(still.size(), 0.0f));
    EXPECT_TRUE(session.sleeping());
    EXPECT_EQ(session.audio().countOf(AudioRequest::Sleep), 1u) << "not called while asleep";

    // A drag wakes it, and its next block shapes the held value through the new curve.
    session.editor().mouseDown(50, 50);
    session.editor().mouseMove(50, 40);
    EXPECT_FALSE(session.sleeping());
    EXPECT_EQ(shaped(session, still), std::vector<float>(still.size(), 0.1f));
    EXPECT_TRUE(session.sleeping());
    EXPECT_EQ(session.audio().countOf(AudioRequest::Sleep), 2u);
}

TEST_P(SessionTest, SessionsWithOneHandleShareTheCurve) {
    host::Session a(libraryFile(), tables, optionsFor(GetParam(), 5));
    host::Session sharing(libraryFile(), tables, optionsFor(GetParam(), 5));
    host::Session other(libraryFile(), tables, optionsFor(GetParam(), 6));
    for (host::Session* s : {&a, &sharing, &other}) {
        s->setInputStatus(PinStatus::Streaming);
    }
    EXPECT_EQ(tables.count(), 2u);
    a.editor().mouseDown(50, 50);
    a.editor().mouseMove(50, 40);
    EXPECT_EQ(shapedZero(a), 0.1f);
    EXPECT_EQ(shapedZero(sharing), 0.1f);
    EXPECT_EQ(shapedZero(other), 0.0f);
    EXPECT_EQ(sharing.pinText(kShape), defaultCurveText) << "only the table is shared";
}

// The editor in the library draws with the drawing functions the host's canvases belong to:
// natively one drawing library in the process, under Windows the system's.
TEST_P(SessionTest, TheEditorPaintsIntoTheHostsCanvas) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam()));
    host::Canvas canvas(100, 100);
    session.editor().paint(canvas);
    const std::vector<uint32_t> pixels = canvas.pixels();
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu), 100);
    EXPECT_EQ(canvas.pixel(47, 47), 0xFFFFFFu) << "the middle handle's corner";
    EXPECT_EQ(canvas.pixel(20, 50), 0u);
}

TEST_P(SessionTest, InputAndOutputMayBeOneBufferButNotOfTwoSizes) {
    host::Session session(libraryFile(), tables, optionsFor(GetParam()));
    session.setInputStatus(PinStatus::Streaming);
    session.setPinText(kShape, kLifted);
    std::vector<float> buffer(200, 0.0f);
    session.process(buffer, buffer);
    EXPECT_EQ(buffer, std::vector<float>(200, 0.1f));
    std::vector<float> shorter(199);
    EXPECT_THROW(session.process(buffer, shorter), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Delivery, SessionTest, bothDeliveries(), deliveryName);

} // namespace
} // namespace kerrow::testing
