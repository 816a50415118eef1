// Native build only: our stand-in drawing library's handles, canvases and record.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerrow::testing {
namespace {

// A canvas that goes with the test.
struct OwnedCanvas {
    HDC dc;
    OwnedCanvas(int32_t width, int32_t height, uint32_t background = 0)
        : dc(kerrowCreateCanvas(width, height, background)) {}
    ~OwnedCanvas() { kerrowDeleteCanvas(dc); }

    // Reads the whole canvas into a buffer of exactly width times height. It uses EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<uint32_t> pixels() const {
        int32_t width = 0;
        int32_t height = 0;
        kerrowCanvasSize(dc, &width, &height);
        std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
        EXPECT_TRUE(kerrowReadCanvas(dc, out.data(), out.size()));
        return out;
    }
    std::string record() const {
        // The first call has no buffer and only answers the length. The second has one byte more
        // than that, for the terminating zero, which lands on the string's own terminator.
        std::string text(kerrowCanvasRecord(dc, nullptr, 0), '\0');
        kerrowCanvasRecord(dc, text.data(), text.size() + 1);
        return text;
    }
};

TEST(Gdi, UnknownAndWrongKindsOfHandlesFailWithoutHarm) {
    OwnedCanvas canvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    ASSERT_NE(canvas.dc, nullptr);
    ASSERT_NE(pen, nullptr);
    // Two ways to be wrong: a value no call gave out, and a live handle of another kind. Both must
    // fail like null does.
    HDC unknownDc = reinterpret_cast<HDC>(uintptr_t{0xDEADBEEF});
    HDC penAsDc = reinterpret_cast<HDC>(pen);
    POINT square[2] = {{0, 0}, {3, 3}};

    EXPECT_EQ(SelectObject(unknownDc, pen), nullptr);
    EXPECT_EQ(SelectObject(penAsDc, pen), nullptr);
    EXPECT_EQ(SelectObject(canvas.dc, reinterpret_cast<HGDIOBJ>(canvas.dc)), nullptr);
    EXPECT_EQ(SelectObject(canvas.dc, nullptr), nullptr);
    EXPECT_FALSE(MoveToEx(unknownDc, 1, 1, nullptr));
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_FALSE(Polyline(penAsDc, square, 2));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(canvas.dc)));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(kerrowReadCanvas(unknownDc, nullptr, 0));
    EXPECT_EQ(kerrowCanvasRecord(unknownDc, nullptr, 0), 0u);

    // A deleted pen's handle is unknown from then on, and never reused.
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(canvas.dc, pen), nullptr);
    // Width 0 makes a pen just as width 1 does.
    HPEN next = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    EXPECT_NE(next, pen);
    EXPECT_TRUE(DeleteObject(next));

    // Nothing was drawn by any of it.
    EXPECT_EQ(canvas.pixels(), std::vector<uint32_t>(16, 0));
}

// A style other than PS_SOLID, a width of 2 and a negative width each give null, so callers have
// to check the handle.
TEST(Gdi, OnlyTheOnePixelSolidPenIsMade) {
    EXPECT_EQ(CreatePen(1, 1, 0), nullptr);
    EXPECT_EQ(CreatePen(PS_SOLID, 2, 0), nullptr);
    EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), nullptr);
}

TEST(Gdi, SelectingAnswersThePreviousPenAndASelectedPenIsNotDeleted) {
    OwnedCanvas canvas(4, 4);
    // Later counts are compared with this one, so pens left alive by other tests do not matter.
    const size_t livePens = kerrowLivePenCount();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    EXPECT_EQ(kerrowLivePenCount(), livePens + 1);
    HGDIOBJ original = SelectObject(canvas.dc, pen);
    ASSERT_NE(original, nullptr);
    // Refused while the pen is selected. Selecting the original pen gives this one back, and only
    // then does deleting it succeed.
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(canvas.dc, original), pen);
    EXPECT_TRUE(DeleteObject(original)); // the default pen stays: deleting it does nothing
    EXPECT_NE(SelectObject(canvas.dc, original), nullptr);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(kerrowLivePenCount(), livePens);
}

TEST(Gdi, APenOutlivesTheCanvasItWasSelectedInto) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    {
        OwnedCanvas canvas(2, 2);
        // Left selected on purpose. The canvas goes at the closing brace and must let go of the
        // pen, or the deletion after it would be refused.
        SelectObject(canvas.dc, pen);
    }
    EXPECT_TRUE(DeleteObject(pen));
}

TEST(Gdi, LinesUseThePenColourAndMoveTheCurrentPosition) {
    OwnedCanvas canvas(4, 3, 0x00ABCDEF);
    // RGB puts red in the low byte, 0x00563412 here, while a pixel holds red in the high one,
    // 0x00123456.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x12, 0x34, 0x56));
    HGDIOBJ original = SelectObject(canvas.dc, pen);
    POINT previous{-1, -1};
    EXPECT_TRUE(MoveToEx(canvas.dc, 0, 1, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_EQ(previous.y, 0);
    // A line leaves out its end point: this one colours x = 0 to 2 of row 1, yet the current
    // position becomes 3,1.
    EXPECT_TRUE(LineTo(canvas.dc, 3, 1));
    EXPECT_TRUE(MoveToEx(canvas.dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, 3);
    EXPECT_EQ(previous.y, 1);
    const POINT corner[3] = {{3, 0}, {3, 2}, {0, 2}};
    // Colours 3,0 and 3,1 going down, then 3,2, 2,2 and 1,2 going left. The end point 0,2 keeps
    // the background, as the picture below shows.
    EXPECT_TRUE(Polyline(canvas.dc, corner, 3));
    EXPECT_FALSE(Polyline(canvas.dc, corner, 1));
    EXPECT_FALSE(Polyline(canvas.dc, nullptr, 3));
    EXPECT_TRUE(MoveToEx(canvas.dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, 0) << "Polyline leaves the position alone";
    SelectObject(canvas.dc, original);
    DeleteObject(pen);

    constexpr uint32_t b = 0x00ABCDEF;
    constexpr uint32_t p = 0x00123456;
    EXPECT_EQ(canvas.pixels(), (std::vector<uint32_t>{b, b, b, p, //
                                                      p, p, p, p, //
                                                      b, p, p, p}));
}

// Making and deleting pens leaves no line in the record, and neither does a call that fails.
// Coordinates are written as given, even those off the canvas.
TEST(Gdi, TheRecordHoldsTheCallsThatSucceededSinceItWasTurnedOn) {
    OwnedCanvas canvas(8, 8);
    MoveToEx(canvas.dc, 5, 5, nullptr); // before the record
    ASSERT_TRUE(kerrowRecordCalls(canvas.dc, 1));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ original = SelectObject(canvas.dc, pen);
    MoveToEx(canvas.dc, 1, 2, nullptr);
    LineTo(canvas.dc, -3, 4);
    const POINT points[2] = {{0, 0}, {7, -7}};
    Polyline(canvas.dc, points, 2);
    Polyline(canvas.dc, points, 1); // fails
    SelectObject(canvas.dc, original);
    DeleteObject(pen);
    const std::string expected = "SelectObject pen #ffffff\nMoveToEx 1 2\nLineTo -3 4\n"
                                 "Polyline 0,0 7,-7\nSelectObject default pen\n";
    EXPECT_EQ(canvas.record(), expected);

    char small[8];
    // The answer is the full length even when the text is cut, so a caller can tell that its
    // buffer was short. Eight bytes hold seven characters and the terminating zero.
    EXPECT_EQ(kerrowCanvasRecord(canvas.dc, small, sizeof small), expected.size());
    EXPECT_STREQ(small, "SelectO");

    // Turning the record off keeps its text and ignores later calls; turning it on again starts
    // from empty.
    kerrowRecordCalls(canvas.dc, 0);
    LineTo(canvas.dc, 0, 0);
    EXPECT_EQ(canvas.record(), expected);
    kerrowRecordCalls(canvas.dc, 1);
    EXPECT_EQ(canvas.record(), "");
}

TEST(Gdi, CanvasesAreMadeOnlyOfSensibleSizesAndReadOnlyIntoRoomEnough) {
    EXPECT_EQ(kerrowCreateCanvas(-1, 4, 0), nullptr);
    EXPECT_EQ(kerrowCreateCanvas(4, -1, 0), nullptr);
    // Each side is positive, but together they ask for 2^40 pixels, which is refused.
    EXPECT_EQ(kerrowCreateCanvas(1 << 20, 1 << 20, 0), nullptr);
    OwnedCanvas empty(0, 0);
    EXPECT_NE(empty.dc, nullptr);
    // A canvas of no pixels is still valid, and drawing outside it succeeds without colouring
    // anything.
    EXPECT_TRUE(LineTo(empty.dc, 5, 5));

    OwnedCanvas canvas(3, 2, 7);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(kerrowCanvasSize(canvas.dc, &width, &height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Room for five of the six pixels: the read is refused as a whole, and the buffer keeps its
    // zeros.
    std::vector<uint32_t> pixels(5, 0);
    EXPECT_FALSE(kerrowReadCanvas(canvas.dc, pixels.data(), pixels.size()));
    EXPECT_EQ(pixels, std::vector<uint32_t>(5, 0));
    EXPECT_EQ(canvas.pixels(), std::vector<uint32_t>(6, 7));

    HDC gone = kerrowCreateCanvas(2, 2, 0);
    EXPECT_TRUE(kerrowDeleteCanvas(gone));
    EXPECT_FALSE(kerrowDeleteCanvas(gone));
    EXPECT_FALSE(LineTo(gone, 1, 1));
}

TEST(Gdi, PtInRectLeavesOutTheRightAndBottomEdges) {
    // Left and top belong to the rectangle, right and bottom do not. So 2,15 is the last point
    // inside, while 3,12 and 0,16 lie on the edges left out.
    const RECT rect{-3, 10, 3, 16};
    struct Case {
        POINT point;
        BOOL inside;
    };
    for (const Case& c : {Case{{-3, 10}, 1}, Case{{2, 15}, 1}, Case{{3, 12}, 0}, Case{{0, 16}, 0},
                          Case{{-4, 12}, 0}, Case{{0, 9}, 0}}) {
        EXPECT_EQ(PtInRect(&rect, c.point), c.inside) << c.point.x << "," << c.point.y;
    }
    // With left equal to right no x fits, so an empty rectangle does not hold even its own corner.
    const RECT empty{5, 5, 5, 5};
    EXPECT_FALSE(PtInRect(&empty, POINT{5, 5}));
    EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
}

} // namespace
} // namespace kerrow::testing
