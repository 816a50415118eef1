// The curve editor's making, initialise and refresh from the pins, through our host.
#include "hosted_editor.h"

#include <gtest/gtest.h>

namespace kerrow::testing {
namespace {

using Lines = std::vector<std::string>;

// Looks at the editor without started(), which would forget the requests made by the constructor.
// The shape pin already holds the default curve, yet the points are zero: making the editor does
// not read the pin.
TEST(GuiModuleRefresh, MakingAsksForAHundredByHundredViewAndNothingElse) {
    HostedEditor h;
    EXPECT_EQ(h.requests(), (Lines{"SetSize 100 100", "GuiRequest4 1 0"}));
    EXPECT_EQ(h.host.viewSize().width, 100);
    EXPECT_EQ(h.host.viewSize().height, 100);
    for (const CurvePoint& p : h.points()) {
        expectPoint(p, 0.0f, 0.0f);
    }
    EXPECT_EQ(h.editor->dragIndex(), -1);
    EXPECT_EQ(h.editor->lastMouse().x, 0);
    EXPECT_EQ(h.editor->lastMouse().y, 0);
    EXPECT_FALSE(h.editor->writingBack());
}

TEST(GuiModuleRefresh, InitialiseReadsTheCurveFromTheShapePin) {
    // The flag of initialise makes no difference to the requests or to the curve.
    for (bool flag : {true, false}) {
        const std::string text = shapeWith({{3, "(-1.5,2.0)"}});
        HostedEditor h(text);
        h.host.clearRequests();
        h.host.initialise(flag);
        // The text is fetched twice: first to see whether it is empty, then, once Reset has been
        // found low, to parse it. The redraw comes last, when the points are new.
        EXPECT_EQ(h.requests(), (Lines{"GuiRequest9", "GetPinText 0", "GetPinValue 3",
                                       "GetPinText 0", "Redraw"}));
        Curve expected = defaultCurve();
        // Points are kept in units from 0 to 100 with y downwards: x = 50 - 1.5 * 10 = 35 and y =
        // 50 - 2.0 * 10 = 30.
        expected[3] = CurvePoint(35.0f, 30.0f);
        expectCurve(h.points(), expected);
        EXPECT_EQ(h.host.pinText(0), text);
    }
}

TEST(GuiModuleRefresh, AnEmptyShapeGetsTheDefaultAndThePointsWaitForTheNextRefresh) {
    HostedEditor h("", Delivery::WhenAsked);
    h.host.clearRequests();
    h.host.initialise();
    // An empty text ends the pass at the write: Reset is not read, nothing is parsed and no redraw
    // is asked for. The curve arrives only through the notice that the write causes.
    EXPECT_EQ(h.requests(), (Lines{"GuiRequest9", "GetPinText 0", "SetPinText 0"}));
    EXPECT_EQ(h.host.pinText(0), defaultCurveText);
    for (const CurvePoint& p : h.points()) {
        expectPoint(p, 0.0f, 0.0f);
    }
    EXPECT_EQ(h.host.redrawCount(), 0u);

    h.host.clearRequests();
    h.host.deliverNotices();
    // The notice of the editor's own write runs the ordinary refresh, which now finds a text and
    // reads it.
    EXPECT_EQ(h.requests(), (Lines{"GetPinText 0", "GetPinValue 3", "GetPinText 0", "Redraw"}));
    expectCurve(h.points(), defaultCurve());
}

TEST(GuiModuleRefresh, ResetHighWritesTheDefaultAndLeavesThePoints) {
    const std::string text = shapeWith({{5, "(0.0,3.0)"}});
    HostedEditor h(text, Delivery::WhenAsked);
    h.started();
    // A copy is needed: points() returns a reference to the editor's live curve, which would
    // compare equal to itself whatever happened.
    Curve before = h.points();
    h.host.setPinInt(GuiModule::kResetPin, 1);
    h.host.clearRequests();
    h.host.deliverNotices(); // the Reset change; the default's own notice follows in turn
    const Lines writesDefault{"GetPinText 0", "GetPinValue 3", "SetPinText 0"};
    Lines both = writesDefault;
    both.insert(both.end(), writesDefault.begin(), writesDefault.end());
    // Two rounds exactly. The Reset change brings the first write, whose notice brings the second;
    // that one stores the text already there and brings no third.
    EXPECT_EQ(h.requests(), both);
    EXPECT_EQ(h.host.pinText(0), defaultCurveText);
    expectCurve(h.points(), before);
    EXPECT_EQ(h.host.redrawCount(), 0u);

    // The first refresh after Reset falls reads the default curve.
    h.host.setPinInt(GuiModule::kResetPin, 0);
    h.host.clearRequests();
    h.host.deliverNotices();
    EXPECT_EQ(h.requests(), (Lines{"GetPinText 0", "GetPinValue 3", "GetPinText 0", "Redraw"}));
    expectCurve(h.points(), defaultCurve());
}

TEST(GuiModuleRefresh, OnlyAResetAboveZeroCountsAsHigh) {
    // Zero and negative values leave the curve alone, so a test for non-zero would fail here at
    // -1.
    for (int32_t reset : {0, -1, INT32_MIN}) {
        HostedEditor h(shapeWith({{2, "(-3.0,1.0)"}}));
        h.host.setPinInt(GuiModule::kResetPin, reset);
        h.host.initialise();
        // The y of 1.0 gives 50 - 10 = 40, where the default's point 2 at -3 would give 80, so the
        // value shows that the pin's own text was read.
        EXPECT_EQ(h.points()[2].y, 40.0f) << reset;
        EXPECT_NE(h.host.pinText(0), defaultCurveText) << reset;
    }
}

TEST(GuiModuleRefresh, AChangeOnAnyPinReadsTheCurveAgain) {
    // The notice is dispatched by hand with no pin changed, so the refresh depends neither on
    // which pin is named nor on a new text.
    for (int32_t pin : {0, 1, 2, 3, 7}) {
        HostedEditor h;
        h.started();
        h.host.dispatch(GuiOpcode::PinChanged, pin);
        EXPECT_EQ(h.requests(), (Lines{"GetPinText 0", "GetPinValue 3", "GetPinText 0", "Redraw"}))
            << pin;
    }
}

TEST(GuiModuleRefresh, DamagedTextKeepsThePointsItDoesNotReach) {
    HostedEditor h;
    h.started();
    // Notices are delivered inside the write here, so the points are already updated when
    // setPinText returns. Point 0 becomes 50 + 15 = 65 and 50 + 20 = 70; points 1 to 10 keep the
    // values of the earlier text.
    h.host.setPinText(0, "(1.5,-2)"); // one group
    Curve expected = defaultCurve();
    expected[0] = CurvePoint(65.0f, 70.0f);
    expectCurve(h.points(), expected);
    h.host.setPinText(0, "abc"); // no group at all: nothing changes
    expectCurve(h.points(), expected);
}

// With "Reset" high, each refresh writes the default; a host that reports every write inside
// the request would start a refresh inside that write, and another inside it, without end.
TEST(GuiModuleRefresh, ResetHighUnderAHostReportingEveryWriteInsideIsOneWrite) {
    HostedEditor h;
    h.started();
    h.host.reportEveryWrite = true;
    h.host.setPinInt(GuiModule::kResetPin, 1);
    // The first three requests are the outer refresh. The last two are the refresh started inside
    // its write, which still reads the text and Reset but stops short of writing again.
    EXPECT_EQ(h.requests(), (Lines{"GetPinText 0", "GetPinValue 3", "SetPinText 0", //
                                   "GetPinText 0", "GetPinValue 3"}));
    EXPECT_EQ(h.host.pinText(0), defaultCurveText);

    // Every later refresh still writes, once.
    h.host.clearRequests();
    // The block on nested writes must be lifted when the outer write is over. Left in place, it
    // would make this count 0.
    h.host.dispatch(GuiOpcode::PinChanged, 1);
    EXPECT_EQ(h.host.countOf(GuiRequest::SetPinText), 1u);
}

} // namespace
} // namespace kerrow::testing
