// Group "editor", the hit test: a press on every pixel along the edges of each handle, inside
// and just outside, takes exactly the point the interface says, at several scales and in
// views that are not square. Which point a press took shows in the text a drag step writes.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_view.h"
#include "host/validator/probes/probe_module.h"

#include <cmath>
#include <set>

namespace kerrow::validator {

namespace {

using Delivery = host::EditorHost::NoticeDelivery;

const ViewSize kViews[] = {{100, 100}, {8, 8},   {1, 100}, {37, 150}, {250, 80},
                           {333, 47},  {0, 100}, {100, 0}, {64, 64},  {99, 101}};

// The pixels along the edges of a hit rectangle, those just inside and those just outside.
std::set<std::pair<int32_t, int32_t>> edgePixels(const PixelRect& r) {
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (int32_t x = r.left - 1; x <= r.right; ++x) {
        for (int32_t y : {r.top - 1, r.top, r.bottom - 1, r.bottom}) {
            pixels.insert({x, y});
        }
    }
    for (int32_t y = r.top - 1; y <= r.bottom; ++y) {
        for (int32_t x : {r.left - 1, r.left, r.right - 1, r.right}) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

// The point whose output a drag step moved, or -1 when the text shows none moved.
int movedPoint(const UnitCurve& before, const std::string& written) {
    const std::optional<UnitCurve> after = readWrittenCurve(written);
    if (!after) {
        return -2;
    }
    int moved = -1;
    for (int i = 0; i < kCurvePoints; ++i) {
        if ((*after)[static_cast<size_t>(i)].y != before[static_cast<size_t>(i)].y) {
            moved = moved == -1 ? i : -3;
        }
    }
    return moved;
}

std::string pointName(int index) {
    return index < 0 ? std::string("no point") : "point " + std::to_string(index);
}

void hitEdges(CheckContext& context) {
    // The audio half only names the pins; the presses go to an editor on its own.
    int32_t shape = -1;
    {
        ProbeAudioHost audio(context.library, {});
        audio.start(1024);
        shape = audio.shapePin();
    }
    ProbeEditorHost editor(context.library, true);
    if (!editor.made() || shape < 0) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    editor.delivery = Delivery::WhenAsked;
    editor.initialise();
    std::vector<std::string> texts{kDefaultCurveText};
    for (int i = 0; i < context.level; ++i) {
        texts.push_back(soundCurveText(context.rng));
    }
    for (const std::string& text : texts) {
        const UnitCurve curve = readWrittenCurve(text).value_or(UnitCurve{});
        for (ViewSize view : kViews) {
            const PrescribedView at(view);
            editor.setViewSize(view);
            std::set<std::pair<int32_t, int32_t>> presses;
            for (const UnitPoint& point : curve) {
                for (const auto& pixel : edgePixels(at.hitRect(point))) {
                    presses.insert(pixel);
                }
            }
            for (const auto& [x, y] : presses) {
                editor.setPinText(shape, text);
                editor.deliverNotices();
                const int expected = at.hit(curve, x, y);
                // The drag step moves the output toward the far limit, by three units or,
                // where the view has no height, all the way.
                const int32_t step =
                    static_cast<int32_t>(std::ceil(3.0 * std::max(std::fabs(at.sy), 0.34f)));
                const bool down = expected >= 0 && curve[static_cast<size_t>(expected)].y < 50.0f;
                editor.clearRequests();
                editor.mouseDown(x, y);
                editor.mouseMove(x, down ? y + step : y - step);
                editor.mouseUp(x, y);
                const bool wrote = editor.countOf(GuiRequest::SetPinText) > 0;
                const int taken = wrote ? movedPoint(curve, editor.pinText(shape)) : -1;
                editor.deliverNotices();
                context.expect(taken == expected, [&] {
                    return "view " + std::to_string(view.width) + " x " +
                           std::to_string(view.height) + ", curve \"" + text.substr(0, 40) +
                           "...\": a press at (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") took " + (taken < -1 ? "an unreadable drag" : pointName(taken)) +
                           "; the interface's hit test gives " + pointName(expected);
                });
                if (context.failed()) {
                    return;
                }
            }
        }
    }
}

} // namespace

void addHitChecks(std::vector<Check>& checks) {
    checks.push_back({"editor", "hit-edges", &hitEdges, 60,
                      "a press on every pixel along each handle's edges takes exactly the point "
                      "the interface says"});
}

} // namespace kerrow::validator
