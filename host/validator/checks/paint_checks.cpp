// Group "editor", the picture: a paint leaves no pen behind and the host's pen in place, and
// its pixels are those the interface prescribes for the curve on "shape", drawn here with the
// system's own calls, in views that are not square and whose scale is not 1.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_view.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/watches/drawing_probe.h"
#include "host/validator/watches/system_drawing.h"

#include <algorithm>
#include <cstdio>

namespace kerrow::validator {

namespace {

// Besides square views, the list has flat and tall ones, so that a scale taken from the wrong side
// shows, and sides of 1 and 0, where a scale collapses.
const ViewSize kViews[] = {{100, 100}, {1, 100}, {8, 8},    {37, 150}, {250, 80}, {333, 47},
                           {64, 200},  {100, 1}, {160, 90}, {99, 101}, {0, 100},  {100, 0}};

// The curve and its handles as the interface has the editor draw them.
void drawPrescribed(const host::Canvas& canvas, const UnitCurve& curve, ViewSize view) {
    const PrescribedView at(view);
    HDC dc = reinterpret_cast<HDC>(canvas.drawingContext());
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ replaced = SelectObject(dc, pen);
    // The stroke runs from point 10 down to point 0, and the direction matters: LineTo leaves out
    // its end pixel, so drawing the other way could light different pixels.
    MoveToEx(dc, at.pixelX(curve[10].x), at.pixelY(curve[10].y), nullptr);
    for (int i = 9; i >= 0; --i) {
        LineTo(dc, at.pixelX(curve[static_cast<size_t>(i)].x),
               at.pixelY(curve[static_cast<size_t>(i)].y));
    }
    for (int i = 10; i >= 0; --i) {
        const int32_t l = at.handleLeft(curve[static_cast<size_t>(i)].x);
        const int32_t t = at.handleTop(curve[static_cast<size_t>(i)].y);
        // Five points close the square, the last repeating the first, because Polyline does not
        // close a figure by itself. Only the outline is drawn, so the curve stays visible inside a
        // handle.
        const POINT square[5] = {{l, t},
                                 {l + kHandleSide, t},
                                 {l + kHandleSide, t + kHandleSide},
                                 {l, t + kHandleSide},
                                 {l, t}};
        Polyline(dc, square, 5);
    }
    // The pen has to be out of the context before it is deleted, as GDI does not delete a pen that
    // is still selected.
    SelectObject(dc, replaced);
    DeleteObject(pen);
}

// Pads to six digits, so 255 reads 0x0000FF; even eight digits fit the buffer with the prefix and
// the zero.
std::string hexPixel(uint32_t pixel) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(pixel));
    return text;
}

// Empty when both canvases hold the same picture.
std::string pictureDifference(const host::Canvas& painted, const host::Canvas& prescribed) {
    const std::vector<uint32_t> got = painted.pixels();
    const std::vector<uint32_t> want = prescribed.pixels();
    // Starts past the last index, so the first mismatch always replaces it.
    size_t first = got.size();
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            first = std::min(first, i);
            ++differing;
        }
    }
    if (differing == 0) {
        return {};
    }
    const auto width = static_cast<size_t>(painted.width());
    // The index turns back into a column and a row: at width 108, index 220 is pixel (4, 2).
    return "pixel (" + std::to_string(first % width) + ", " + std::to_string(first / width) +
           ") is " + hexPixel(got[first]) + " where the interface draws " + hexPixel(want[first]) +
           "; " + std::to_string(differing) + " pixels differ";
}

void pensAndPixels(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    std::vector<std::string> texts{kDefaultCurveText,
                                   "(-5.0,2.0)(-4.1,-3.3)(-2.5,0.7)(-1.3,4.9)(-0.1,-0.2)(0.0,1.5)"
                                   "(0.6,-4.4)(2.5,2.5)(3.3,-0.9)(4.9,3.1)(5.0,-5.0)"};
    for (int i = 0; i < context.times(2); ++i) {
        texts.push_back(soundCurveText(context.rng));
    }
    for (const std::string& text : texts) {
        module.editor().setPinText(module.audio().shapePin(), text);
        // The expected curve is read from the text here, not asked of the editor, so a misreading
        // by the editor shows up as a pixel difference.
        const std::optional<UnitCurve> curve = readWrittenCurve(text);
        if (!curve) {
            context.fail("the validator's own text does not read: \"" + text + "\"");
            return;
        }
        for (ViewSize view : kViews) {
            const std::string where = "view " + std::to_string(view.width) + " x " +
                                      std::to_string(view.height) + ", curve \"" +
                                      text.substr(0, 40) + "...\"";
            // A side of 0 counts as 1, so the canvas is never empty: view 0 x 100 gets 9 x 108.
            // The 8 extra pixels catch what is drawn past the right and bottom edges.
            const int32_t width = std::max(view.width, 1) + 8;
            const int32_t height = std::max(view.height, 1) + 8;
            const host::Canvas painted(width, height);
            const host::Canvas prescribed(width, height);
            // The size must be set before the paint, because the editor is kept from one view to
            // the next.
            module.editor().setViewSize(view);
            const std::string leftovers = paintLeftovers(module.editor(), painted);
            context.expect(leftovers.empty(), [&] { return where + ": " + leftovers; });
            drawPrescribed(prescribed, *curve, view);
            const std::string difference = pictureDifference(painted, prescribed);
            context.expect(difference.empty(), [&] { return where + ": " + difference; });
            // Stops at the first view that fails, after both the pen and the pixel results are
            // reported for it.
            if (context.failed()) {
                return;
            }
        }
    }
}

} // namespace

void addPaintChecks(std::vector<Check>& checks) {
    checks.push_back({"editor", "pens-and-pixels", &pensAndPixels, 60,
                      "a paint leaves no pen behind, the host's pen selected, and the pixels the "
                      "interface prescribes"});
}

} // namespace kerrow::validator
