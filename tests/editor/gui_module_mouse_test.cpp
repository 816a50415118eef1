// The hit test and the drag steps of the curve editor.
#include "hosted_editor.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace kerrow::testing {
namespace {

using Lines = std::vector<std::string>;

// The hit rectangle includes its low edge and excludes its high one: for pixel 50 it covers 47 to
// 52, so 46 and 53 miss. The mouse may lie outside the view, as at x -3 for point 0.
TEST(GuiModuleHitTest, AHandleIsHitFromThreeBeforeToThreeAfterItsPixelOnly) {
    struct Case {
        int32_t x;
        int32_t y;
        // The index of the point the press takes, or -1 when it takes none.
        int32_t hit;
    };
    // Point 5 lies at (50, 50), point 0 at (0, 100); no other handle is near either.
    const Case cases[] = {
        {47, 50, 5},  {52, 50, 5},   {53, 50, -1}, {46, 50, -1}, {50, 47, 5},
        {50, 52, 5},  {50, 53, -1},  {52, 52, 5},  {-3, 100, 0}, {2, 100, 0},
        {3, 100, -1}, {-4, 100, -1}, {0, 97, 0},   {0, 102, 0},  {0, 103, -1},
    };
    for (const Case& c : cases) {
        // A new editor for each case, so a miss cannot be confused with a drag left over from the
        // case before.
        HostedEditor h;
        h.started();
        h.host.mouseDown(c.x, c.y);
        EXPECT_EQ(h.editor->dragIndex(), c.hit) << c.x << "," << c.y;
        EXPECT_TRUE(h.host.requests().empty()) << "a press writes nothing and redraws nothing";
        if (c.hit >= 0) {
            EXPECT_EQ(h.editor->lastMouse().x, c.x);
            EXPECT_EQ(h.editor->lastMouse().y, c.y);
        }
    }
}

TEST(GuiModuleHitTest, WhereHandlesOverlapTheHigherIndexWins) {
    // Points 5 and 6 two units apart: (50, 50) and (52, 50).
    HostedEditor h(shapeWith({{6, "(0.2,0.0)"}}));
    h.started();
    // Point 5 covers x 47 to 52 and point 6 covers 49 to 54, so 51 lies in both and 48 only in
    // point 5's. The second press also shows that a press replaces a drag still in progress.
    h.host.mouseDown(51, 50);
    EXPECT_EQ(h.editor->dragIndex(), 6);
    h.host.mouseDown(48, 50);
    EXPECT_EQ(h.editor->dragIndex(), 5);
}

TEST(GuiModuleHitTest, APressThatHitsNothingEndsTheDrag) {
    HostedEditor h;
    h.started();
    h.host.mouseDown(50, 50);
    ASSERT_EQ(h.editor->dragIndex(), 5);
    h.host.mouseDown(20, 20);
    EXPECT_EQ(h.editor->dragIndex(), -1);
    // Taken after the miss and compared after the move: with no drag running, a move must neither
    // shift a point nor send a request.
    const Curve before = h.points();
    h.host.mouseMove(30, 30);
    expectCurve(h.points(), before);
    EXPECT_TRUE(h.host.requests().empty());
}

TEST(GuiModuleHitTest, HandlesScaleWithTheView) {
    HostedEditor h;
    h.started();
    h.host.setViewSize(ViewSize{300, 50}); // point 5 at pixel (150, 25)
    // Only the handle's place scales; its rectangle keeps its size in pixels. Here it covers x 147
    // to 152 and y 22 to 27, so this is its last corner and 153 lies just outside.
    h.host.mouseDown(152, 27);
    EXPECT_EQ(h.editor->dragIndex(), 5);
    h.host.mouseDown(153, 25);
    EXPECT_EQ(h.editor->dragIndex(), -1);
}

TEST(GuiModuleHitTest, TheHandlesPixelIsRoundedToSingleBeforeItsRectangle) {
    // In an 8 x 8 view point 5's pixel is 50 * 0.08f: 3.9999999 in double, 4 in single, so
    // its hit rectangle spans 1..6, not 0..5, and no other handle reaches either corner.
    HostedEditor h;
    h.started();
    h.host.setViewSize(ViewSize{8, 8});
    // The neighbours just miss this corner: point 4 at pixel (3, 4) reaches only x 5, and point 6
    // at pixel (4, 3) reaches only y 5.
    h.host.mouseDown(6, 6);
    EXPECT_EQ(h.editor->dragIndex(), 5);
    h.host.mouseDown(0, 0);
    EXPECT_EQ(h.editor->dragIndex(), -1);
}

TEST(GuiModuleHitTest, AnEmptyViewPutsEveryHandleAtPixelZero) {
    HostedEditor h;
    h.started();
    h.host.setViewSize(ViewSize{0, 0});
    // With all handles at pixel 0 their rectangles coincide, covering -3 to 2 both ways, and the
    // highest index wins. The next press, at 3, is one pixel outside them all.
    h.host.mouseDown(2, -3);
    EXPECT_EQ(h.editor->dragIndex(), 10);
    h.host.mouseDown(3, 0);
    EXPECT_EQ(h.editor->dragIndex(), -1);
}

TEST(GuiModuleHitTest, PointsFarOutsideTheViewAreNeverHitAndCauseNoOverflow) {
    HostedEditor h(shapeWith({{5, "(1e30,-1e30)"}, {6, "(-1e30,1e30)"}}));
    h.started();
    // Point 5 lies far to the right and below, point 6 far to the left and above. The first two
    // presses are therefore where their pixels would end up if limited to the integer range.
    for (GuiPoint p : {GuiPoint{INT_MAX, INT_MAX}, GuiPoint{INT_MIN, INT_MIN}, GuiPoint{0, 0}}) {
        h.host.mouseDown(p.x, p.y);
        EXPECT_NE(h.editor->dragIndex(), 5);
        EXPECT_NE(h.editor->dragIndex(), 6);
    }
}

struct DragCase {
    const char* name;
    std::string shape;
    GuiPoint press;
    GuiPoint to;
    int32_t index;
    // The expected place in curve units, 0 to 100 with y growing downwards. They equal mouse
    // pixels here only because the view is 100 by 100.
    float x;
    float y;
};

TEST(GuiModuleDrag, EachStepKeepsThePointWithinItsLimits) {
    const DragCase cases[] = {
        {"point 0 keeps x 0", defaultCurveText, {0, 100}, {10, 90}, 0, 0.0f, 90.0f},
        {"point 10 keeps x 100", defaultCurveText, {100, 0}, {90, 5}, 10, 100.0f, 5.0f},
        {"free move", defaultCurveText, {50, 50}, {53, 44}, 5, 53.0f, 44.0f},
        {"stops one before point 6", defaultCurveText, {50, 50}, {75, 50}, 5, 59.0f, 50.0f},
        {"stops one after point 4", defaultCurveText, {50, 50}, {20, 50}, 5, 41.0f, 50.0f},
        {"above the top", defaultCurveText, {50, 50}, {50, -40}, 5, 50.0f, 0.0f},
        {"below the bottom", defaultCurveText, {50, 50}, {50, 400}, 5, 50.0f, 100.0f},
        // Neighbours at 50 and 51.5: low 51 is above high 50.5, and high is applied last.
        {"high limit last, left",
         shapeWith({{4, "(0.0,0.0)"}, {5, "(0.1,2.0)"}, {6, "(0.15,0.0)"}}),
         {51, 30},
         {10, 30},
         5,
         50.5f,
         30.0f},
        {"high limit last, right",
         shapeWith({{4, "(0.0,0.0)"}, {5, "(0.1,2.0)"}, {6, "(0.15,0.0)"}}),
         {51, 30},
         {90, 30},
         5,
         50.5f,
         30.0f},
        // Neighbours at 50 and 50.5: the point goes to 49.5, left of point 4.
        {"out of order",
         shapeWith({{4, "(0.0,0.0)"}, {5, "(0.03,2.0)"}, {6, "(0.05,0.0)"}}),
         {50, 30},
         {50, 30},
         5,
         49.5f,
         30.0f},
    };
    for (const DragCase& c : cases) {
        HostedEditor h(c.shape);
        h.started();
        h.host.mouseDown(c.press.x, c.press.y);
        ASSERT_EQ(h.editor->dragIndex(), c.index) << c.name;
        // A step adds the mouse's movement to the point and then applies the limits: 50 + 25 = 75
        // is cut to 59, one short of point 6. The limits act even without movement: in the last
        // case point 5 starts at 50.3, is raised to 51 by the low limit and ends at 49.5 by the
        // high one.
        h.host.mouseMove(c.to.x, c.to.y);
        EXPECT_EQ(h.points()[static_cast<size_t>(c.index)].x, c.x) << c.name;
        EXPECT_EQ(h.points()[static_cast<size_t>(c.index)].y, c.y) << c.name;
        // The stored mouse position follows the mouse itself, not the limited point, because the
        // next step is measured from it.
        EXPECT_EQ(h.editor->lastMouse().x, c.to.x) << c.name;
        EXPECT_EQ(h.editor->lastMouse().y, c.to.y) << c.name;
    }
}

TEST(GuiModuleDrag, MovementBeyondALimitIsNotKept) {
    // Point 5 stops at 59; every step counts from the last mouse position, also a step
    // that left the point where it was.
    const std::vector<int32_t> moves[] = {{75, 74}, {80, 85, 84}};
    for (const std::vector<int32_t>& xs : moves) {
        HostedEditor h;
        h.started();
        h.host.mouseDown(50, 50);
        for (int32_t x : xs) {
            // In the first list 75 puts the point at 59 and 74 takes one off, giving 58. In the
            // second, 80 and 85 both leave it at 59 and 84 gives 58. Measuring from the press
            // instead would leave it at 59.
            h.host.mouseMove(x, 50);
        }
        EXPECT_EQ(h.points()[5].x, 58.0f) << "ending at " << xs.back();
    }
}

TEST(GuiModuleDrag, EveryStepWritesTheWholeCurveAndRedraws) {
    HostedEditor h(defaultCurveText, Delivery::WhenAsked);
    h.started();
    h.host.mouseDown(0, 100);
    for (int step = 0; step < 3; ++step) {
        h.host.clearRequests();
        // From the second round on the mouse does not move either, and the step must still write
        // and redraw.
        h.host.mouseMove(-5, 100); // point 0 does not move at all
        EXPECT_EQ(h.requests(), (Lines{"SetPinText 0", "Redraw"}));
        EXPECT_EQ(h.host.pinText(0), formatCurve(h.points()));
        // The flag has to be down again after each step, since a refresh that finds it set stops
        // before taking over the pin's text.
        EXPECT_FALSE(h.editor->writingBack());
    }
}

TEST(GuiModuleDrag, TheTextCarriesTenthsOfAVoltWhileThePointsKeepTheirPlace) {
    // A 300-pixel view: one pixel is a third of a unit.
    HostedEditor h;
    h.started();
    h.host.setViewSize(ViewSize{300, 300});
    h.host.mouseDown(150, 150);
    ASSERT_EQ(h.editor->dragIndex(), 5);
    // Thirds of a unit must add up in the points: three such moves make one unit, or 0.1 V. If
    // each step were rounded to the text's tenths, a slow drag would never leave 0.0.
    h.host.mouseMove(151, 149);
    expectPoint(h.points()[5], static_cast<float>(50.0 + 1.0 / 3.0),
                static_cast<float>(50.0 - 1.0 / 3.0));
    EXPECT_EQ(h.host.pinText(0), defaultCurveText); // 50.33 and 49.67 units write as 0.0 V
}

TEST(GuiModuleDrag, WritingBackUnderAHostReportingInsideKeepsTheUnroundedPoints) {
    HostedEditor h; // notices inside the request
    h.started();
    h.host.setViewSize(ViewSize{300, 300});
    h.host.mouseDown(150, 150);
    h.host.clearRequests();
    h.host.mouseMove(152, 150);
    // The refresh inside the write stops at writingBack, after reading Reset.
    EXPECT_EQ(h.requests(), (Lines{"SetPinText 0", "GetPinText 0", "GetPinValue 3", "Redraw"}));
    // Two pixels are two thirds of a unit, giving about 50.67, which no float holds exactly, hence
    // a range. Reading the written 0.1 V back would have given 51.
    EXPECT_GT(h.points()[5].x, 50.6f);
    EXPECT_LT(h.points()[5].x, 50.7f);
}

TEST(GuiModuleDrag, AChangeReportedAfterTheWriteIsReadBackRounded) {
    HostedEditor h(defaultCurveText, Delivery::AfterRequest);
    h.started();
    h.host.setViewSize(ViewSize{300, 300});
    h.host.mouseDown(150, 150);
    h.host.clearRequests();
    h.host.mouseMove(152, 150); // 50.67 units, written as 0.1 V
    // The notice comes only once the step is over and writingBack is down, so the refresh runs to
    // its end: it reads the text again, takes it over and redraws.
    EXPECT_EQ(h.requests(), (Lines{"SetPinText 0", "Redraw", "GetPinText 0", "GetPinValue 3",
                                   "GetPinText 0", "Redraw"}));
    EXPECT_EQ(h.points()[5].x, 51.0f);
}

TEST(GuiModuleDrag, ResetHighDuringADragPutsTheDefaultBackInsideTheWrite) {
    HostedEditor h;
    h.started();
    h.host.setPinInt(GuiModule::kResetPin, 1);
    h.host.mouseDown(50, 50);
    h.host.mouseMove(55, 40);
    // The default replaces the dragged text while the write is still under way, and the points are
    // not reloaded from it. After the step the pin and the points therefore differ.
    EXPECT_EQ(h.host.pinText(0), defaultCurveText);
    expectPoint(h.points()[5], 55.0f, 40.0f);
}

TEST(GuiModuleDrag, AnEmptyViewSendsNonNumbersAndInfinitiesToTheLimits) {
    struct Case {
        GuiPoint to;
        float y;
    };
    // Point 10 is the one hit; its x is held at 100 whatever the division gives.
    for (const Case& c : {Case{{0, 0}, 0.0f}, Case{{4, 5}, 100.0f}, Case{{-4, -5}, 0.0f}}) {
        HostedEditor h;
        h.started();
        h.host.setViewSize(ViewSize{0, 0});
        h.host.mouseDown(0, 0);
        ASSERT_EQ(h.editor->dragIndex(), 10);
        // The movement is divided by a height of 0: 0 / 0 is not a number and ends at 0, 5 / 0 is
        // plus infinity and ends at 100, and -5 / 0 is minus infinity and ends at 0.
        h.host.mouseMove(c.to.x, c.to.y);
        expectPoint(h.points()[10], 100.0f, c.y);
    }
}

TEST(GuiModuleDrag, ExtremeMousePositionsDoNotOverflow) {
    HostedEditor h;
    h.started();
    h.host.mouseDown(50, 50);
    h.host.mouseMove(INT_MIN, INT_MAX);
    // This step spans 4294967295 pixels each way, more than a 32-bit difference can hold. Its sign
    // must survive: right to the limit of 59 and up to 0.
    h.host.mouseMove(INT_MAX, INT_MIN);
    expectPoint(h.points()[5], 59.0f, 0.0f);
}

TEST(GuiModuleMouseUp, EndsAnyDragAndAlwaysRedraws) {
    HostedEditor h;
    h.started();
    h.host.mouseUp(0, 0);
    EXPECT_EQ(h.requests(), Lines{"Redraw"});
    h.host.mouseDown(50, 50);
    h.host.mouseUp(50, 50);
    EXPECT_EQ(h.editor->dragIndex(), -1);
    // Drops the redraws of the two releases, so that the list below shows only what the move after
    // the drag sends.
    h.host.clearRequests();
    h.host.mouseMove(60, 60);
    EXPECT_TRUE(h.host.requests().empty());
}

} // namespace
} // namespace kerrow::testing
