// What the curve editor draws: the calls and their integer coordinates as our drawing library
// records them, and the pixels a canvas holds afterwards, which on Windows is the system's
// own memory DC.
#include "hosted_editor.h"
#include "platform/line_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#if !defined(_WIN32)
#include "platform/canvas.h"
#endif

namespace kerrow::testing {
namespace {

using Lines = std::vector<std::string>;
using Pixel = std::array<int32_t, 2>;

// Views in which every point lands on a whole pixel, so the expected corners are plain.
struct PaintCase {
    const char* name;
    std::string shape;
    ViewSize view;
    // Takes the point's index, 0 to 10, and gives the pixel worked out by hand. The expectations
    // come from these functions and not from the editor's own arithmetic, so an error in its
    // scaling cannot cancel out.
    std::function<Pixel(int)> pixelOf; // of point i
};

// Gives x from -5 to 5 in steps of one while y swaps between -4 at even points and 4 at odd ones.
// Unlike the default curve, x and y differ here, so swapped axes or an unflipped y would show.
std::string zigzag() {
    std::string text;
    for (int i = 0; i < 11; ++i) {
        text += "(" + std::to_string(i - 5) + ".0," + (i % 2 != 0 ? "4.0" : "-4.0") + ")";
    }
    return text;
}

const PaintCase kCases[] = {
    {"default 100x100",
     defaultCurveText,
     {100, 100},
     [](int i) {
         // Point i of the default curve has the value i - 5 on both axes. Point 7 is (2, 2): 20
         // right of and 20 above the middle of a 100 by 100 view, so pixel (70, 30), as y grows
         // downwards.
         return Pixel{10 * i, 100 - 10 * i};
     }},
    {"default 300x50",
     defaultCurveText,
     {300, 50},
     [](int i) {
         return Pixel{30 * i, 50 - 5 * i};
     }},
    {"default 0x0",
     defaultCurveText,
     {0, 0},
     [](int) {
         // A view without extent scales each point to the same pixel, so the lines have no length
         // but the handles keep their size.
         return Pixel{0, 0};
     }},
    {"zigzag 100x100",
     zigzag(),
     {100, 100},
     [](int i) {
         // The value 4 lies 40 above the middle at 50 and gives row 10; -4 gives row 90. At a
         // height of 120 the same shares, 0.1 and 0.9, give rows 12 and 108.
         return Pixel{10 * i, i % 2 != 0 ? 10 : 90};
     }},
    {"zigzag 200x120",
     zigzag(),
     {200, 120},
     [](int i) {
         return Pixel{20 * i, i % 2 != 0 ? 12 : 108};
     }},
};

// A handle's corner: the point's pixel less 2.5, truncated toward zero.
int32_t cornerOf(int32_t pixel) {
    // The subtraction is done in double and the cast drops the fraction: 53 gives 50.5 and then
    // 50, while 0 gives -2.5 and then -2. Rounding down would give -3 and move the handles at the
    // left and top edges by one pixel.
    return static_cast<int32_t>(pixel - 2.5);
}

// Lists the corners clockwise on the screen from the top left and repeats the first to close the
// outline, as Polyline joins only neighbouring points. The far sides are the truncated corner plus
// 6: pixel 0 spans -2 to 4.
std::array<Pixel, 5> squareOf(const Pixel& p) {
    const int32_t l = cornerOf(p[0]);
    const int32_t t = cornerOf(p[1]);
    return {Pixel{l, t}, Pixel{l + 6, t}, Pixel{l + 6, t + 6}, Pixel{l, t + 6}, Pixel{l, t}};
}

// Builds the full record of one paint in order: the pen, the move to point 10, ten lines down to
// point 0, eleven handles from 10 down to 0 and the old pen back, 24 calls in all. Point i below
// 10 has its LineTo at position 11 - i, and point i has its Polyline at 22 - i. The tests that
// index into the calls rely on these positions.
Lines expectedCalls(const PaintCase& c) {
    Lines calls{"SelectObject pen #ffffff"};
    const Pixel last = c.pixelOf(10);
    calls.push_back("MoveToEx " + std::to_string(last[0]) + " " + std::to_string(last[1]));
    for (int i = 9; i >= 0; --i) {
        const Pixel p = c.pixelOf(i);
        calls.push_back("LineTo " + std::to_string(p[0]) + " " + std::to_string(p[1]));
    }
    for (int i = 10; i >= 0; --i) {
        std::string line = "Polyline";
        for (const Pixel& v : squareOf(c.pixelOf(i))) {
            line += " " + std::to_string(v[0]) + "," + std::to_string(v[1]);
        }
        calls.push_back(line);
    }
    calls.push_back("SelectObject default pen");
    return calls;
}

// The same lines through our rasteriser, on the canvas's background.
std::vector<uint32_t> expectedPixels(const PaintCase& c, int32_t width, int32_t height,
                                     uint32_t background) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 background);
    // The surface only points at the vector's memory, so the vector must not be resized while
    // lines are drawn through it.
    const raster::Surface surface{pixels.data(), width, height};
    constexpr uint32_t white = 0x00FFFFFF;
    // Each segment runs from the higher point to the lower, as the LineTo calls do, so whatever
    // the rasteriser makes of a line's direction or its last pixel is the same on both sides of
    // the comparison.
    for (int i = 10; i > 0; --i) {
        const Pixel a = c.pixelOf(i);
        const Pixel b = c.pixelOf(i - 1);
        raster::drawLine(surface, a[0], a[1], b[0], b[1], white);
    }
    for (int i = 10; i >= 0; --i) {
        const std::array<Pixel, 5> square = squareOf(c.pixelOf(i));
        // Five corners give four edges; the bound stops at the last pair because k + 1 is read
        // too.
        for (size_t k = 0; k + 1 < square.size(); ++k) {
            raster::drawLine(surface, square[k][0], square[k][1], square[k + 1][0],
                             square[k + 1][1], white);
        }
    }
    return pixels;
}

// Leaves the editor ready but does not paint: the caller still has to call paint. The view is set
// after the initialise, and since started() forgets the earlier requests, any found later come
// from the resize or the paint.
HostedEditor& paintedEditor(HostedEditor& h, const PaintCase& c) {
    h.started();
    h.host.setViewSize(c.view);
    return h;
}

TEST(GuiModulePaint, TheCallsAndTheirCoordinates) {
    if (!host::Canvas::kCanRecord) {
        GTEST_SKIP() << "the system's device contexts keep no record";
    }
    for (const PaintCase& c : kCases) {
        HostedEditor h(c.shape);
        paintedEditor(h, c);
        // This canvas is smaller than most of the views. The record holds coordinates as they were
        // passed, unclipped, so its size does not matter here.
        host::Canvas canvas(16, 16);
        canvas.startRecording();
#if !defined(_WIN32)
        // The count is compared with its value just before the paint, so pens that are alive for
        // other reasons do not disturb the test.
        const size_t pensBefore = kerrowLivePenCount();
#endif
        h.host.paint(canvas);
        EXPECT_EQ(canvas.recordedCalls(), expectedCalls(c)) << c.name;
#if !defined(_WIN32)
        EXPECT_EQ(kerrowLivePenCount(), pensBefore) << c.name << ": the pen is deleted";
#endif
        // Painting must ask nothing of the host; a Redraw sent from here, for example, would call
        // for another paint after each one.
        EXPECT_TRUE(h.host.requests().empty()) << c.name;
    }
}

TEST(GuiModulePaint, HalfwayPixelsRoundUpAndHandleCornersTruncateTowardZero) {
    if (!host::Canvas::kCanRecord) {
        GTEST_SKIP() << "the system's device contexts keep no record";
    }
    // Point 5 at (52.5, 52.5) and point 0 at (1.25, 1.25) units, one pixel each.
    HostedEditor h(shapeWith({{0, "(-4.875,4.875)"}, {5, "(0.25,-0.25)"}}));
    h.started();
    host::Canvas canvas(16, 16);
    canvas.startRecording();
    h.host.paint(canvas);
    const Lines calls = canvas.recordedCalls();
    // An assertion that ends the test, because the lines below index into the record. The
    // positions follow expectedCalls: 6 and 17 belong to point 5, 11 and 22 to point 0.
    ASSERT_EQ(calls.size(), 24u);
    // Rounding halves to the even neighbour would turn 52.5 into 52, so 53 tells the two rules
    // apart.
    EXPECT_EQ(calls[6], "LineTo 53 53");
    EXPECT_EQ(calls[11], "LineTo 1 1");
    EXPECT_EQ(calls[17], "Polyline 50,50 56,50 56,56 50,56 50,50");
    // The corner lies between -2 and -1 before it becomes an integer. Truncation gives -1 where
    // rounding down would give -2, and the far side follows as -1 + 6 = 5.
    EXPECT_EQ(calls[22], "Polyline -1,-1 5,-1 5,5 -1,5 -1,-1");
}

TEST(GuiModulePaint, ThePixelProductIsNotRoundedToSingleFirst) {
    if (!host::Canvas::kCanRecord) {
        GTEST_SKIP() << "the system's device contexts keep no record";
    }
    // One pixel wide: point 5 lies at 50 * 0.01f = 0.49999999 pixels, which rounded to
    // single would be 0.5 and land in column 1.
    HostedEditor h;
    h.started();
    h.host.setViewSize(ViewSize{1, 100});
    host::Canvas canvas(16, 16);
    canvas.startRecording();
    h.host.paint(canvas);
    const Lines calls = canvas.recordedCalls();
    ASSERT_EQ(calls.size(), 24u);
    EXPECT_EQ(calls[6], "LineTo 0 50");
    // Point 6 lies at about 0.6 pixels and does round to column 1, which shows that the column 0
    // of point 5 comes from rounding and not from a width that flattens everything.
    EXPECT_EQ(calls[5], "LineTo 1 40");
}

TEST(GuiModulePaint, PointsBeyondTheIntRangeSaturate) {
    if (!host::Canvas::kCanRecord) {
        GTEST_SKIP() << "the system's device contexts keep no record";
    }
    // With y pointing down, point 10 goes far out to the right and the bottom and point 9 to the
    // left and the top, so both ends of the range are reached on both axes.
    HostedEditor h(shapeWith({{10, "(1e30,-1e30)"}, {9, "(-1e30,1e30)"}}));
    h.started();
    host::Canvas canvas(16, 16);
    canvas.startRecording();
    h.host.paint(canvas);
    const Lines calls = canvas.recordedCalls();
    ASSERT_EQ(calls.size(), 24u);
    EXPECT_EQ(calls[1], "MoveToEx 2147483647 2147483647");
    EXPECT_EQ(calls[2], "LineTo -2147483648 -2147483648");
    // The corner is taken from the position before it is cut to the int range: 2147483647 less 2.5
    // would give 2147483644. Adding 6 for the far sides must stay at the limit too and not wrap to
    // a negative number. squareOf does neither, so these lines are written out.
    EXPECT_EQ(calls[12], "Polyline 2147483647,2147483647 2147483647,2147483647 "
                         "2147483647,2147483647 2147483647,2147483647 2147483647,2147483647");
    // At the lower limit adding 6 has room, so the square keeps its size: -2147483648 + 6 =
    // -2147483642.
    EXPECT_EQ(calls[13], "Polyline -2147483648,-2147483648 -2147483642,-2147483648 "
                         "-2147483642,-2147483642 -2147483648,-2147483642 "
                         "-2147483648,-2147483648");
}

TEST(GuiModulePaint, ThePixelsAreTheRasterisersOnTheUntouchedBackground) {
    // A background other than black, so that a paint which cleared the canvas to zero would be
    // noticed.
    constexpr uint32_t background = 0x00102030;
    for (const PaintCase& c : kCases) {
        HostedEditor h(c.shape);
        paintedEditor(h, c);
        // The margin of 8 leaves room for the handles at the far edges: one at pixel 100 reaches
        // from 97 to 103 on a canvas of 108. Those at pixel 0 begin at -2 and are clipped.
        const int32_t width = c.view.width + 8;
        const int32_t height = c.view.height + 8;
        host::Canvas canvas(width, height, background);
        h.host.paint(canvas);
        const std::vector<uint32_t> pixels = canvas.pixels();
        const std::vector<uint32_t> expected = expectedPixels(c, width, height, background);
        ASSERT_EQ(pixels.size(), expected.size());
        // Counting the differences keeps a failure to one number, where comparing the vectors
        // could print thousands of pixels.
        size_t differ = 0;
        size_t white = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            differ += pixels[i] != expected[i] ? 1 : 0;
            white += pixels[i] == 0x00FFFFFF ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u) << c.name;
        // Guards against a match in which neither side drew anything.
        EXPECT_GT(white, 0u) << c.name;
    }
}

TEST(GuiModulePaint, AnEditorWithoutACurveYetDrawsEverythingAtTheCorner) {
    // The host holds back its notice of the default text until asked, so the editor has written
    // the curve to the pin but not yet read it, and its points are still all zero.
    HostedEditor h("", Delivery::WhenAsked);
    h.host.initialise();
    ASSERT_EQ(h.host.pinText(0), defaultCurveText);
    host::Canvas canvas(8, 8);
    h.host.paint(canvas);
    // Eleven squares from -2 to 4 around (0, 0), clipped to the canvas.
    const PaintCase corner{"corner", "", {100, 100}, [](int) { return Pixel{0, 0}; }};
    // A canvas made without a background starts at 0, which is why 0 is passed here. The empty
    // shape in the case is not used by expectedPixels.
    EXPECT_EQ(canvas.pixels(), expectedPixels(corner, 8, 8, 0));
}

} // namespace
} // namespace kerrow::testing
