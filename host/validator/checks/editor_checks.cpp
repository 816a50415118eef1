// Group "editor": random mouse sequences in views of every size, painting into canvases,
// "Reset" toggling and an emptied "shape", under both ways of delivering change notices;
// the text on "shape" always one the curve reader reads back as it stands.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_curve.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"
#include "host/validator/watches/drawing_probe.h"

#include <climits>

namespace kerrow::validator {

namespace {

using Delivery = host::EditorHost::NoticeDelivery;

// The random sessions draw from this table and viewsAndPaint walks it in order. 100 x 100 stands
// twice, so a random draw gives it 2 times in 13. Flat, one-pixel, huge and negative sizes are
// there because the editor has to survive a view it cannot sensibly draw in.
const ViewSize kViewSizes[] = {
    {100, 100}, {100, 100}, {0, 0},     {0, 100},           {100, 0},           {1, 1},
    {3, 7},     {101, 99},  {640, 480}, {1 << 16, 1 << 16}, {INT_MAX, INT_MAX}, {-1, -1},
    {-100, 50}};

// Names the setting in failure messages. Whatever is not InsideRequest reads as "after the
// request", which fits the two deliveries the sessions pass; a session with a third one would need
// its own wording.
std::string settingName(Delivery delivery, bool everyWrite) {
    return std::string(delivery == Delivery::InsideRequest ? "notices inside the request"
                                                           : "notices after the request") +
           (everyWrite ? ", every write reported" : "");
}

// Near a handle of the curve now on "shape", in the view.
std::pair<int32_t, int32_t> handlePixel(Rng& rng, const std::string& text, ViewSize view) {
    // A text that does not read falls back to a value-initialised curve, so the caller still gets
    // a pixel to press and the fault is left to the readsBack check.
    const UnitCurve points = readWrittenCurve(text).value_or(UnitCurve{});
    const UnitPoint& point = points[rng.below(static_cast<uint32_t>(points.size()))];
    // Curve units are hundredths of the view: x = 50 in a view 640 wide gives pixel 320. The
    // product is taken in double, so a view of INT_MAX does not overflow.
    const double x = static_cast<double>(point.x) * view.width * 0.01;
    const double y = static_cast<double>(point.y) * view.height * 0.01;
    // Casting a double outside the int32_t range is undefined, so the value is held within 2e9
    // either way first. In a view INT_MAX wide, x = 100 plus a shift of 2 comes to 2147483649 and
    // is cut to 2000000000.
    const auto clampInt = [](double v) {
        return static_cast<int32_t>(std::max(-2e9, std::min(2e9, v)));
    };
    return {clampInt(x + rng.range(-2, 2)), clampInt(y + rng.range(-2, 2))};
}

// One draw in eight is an extreme of the type and one in eight lies anywhere within 100000; the
// other six stay within 20 pixels of the given place, so that most moves continue a plausible
// drag.
int32_t randomCoordinate(Rng& rng, int32_t around) {
    switch (rng.below(8)) {
    case 0:
        return rng.chance(0.5) ? INT_MAX : INT_MIN;
    case 1:
        return rng.range(-100000, 100000);
    default:
        // The place passed in may itself be INT_MAX from an earlier move. The sum is therefore
        // made in 64 bits and clamped: INT_MAX + 20 comes back as INT_MAX instead of overflowing.
        return static_cast<int32_t>(std::max<int64_t>(
            INT_MIN, std::min<int64_t>(INT_MAX, int64_t{around} + rng.range(-20, 20))));
    }
}

// Eleven finite points in the writer's own form: no "nan" that a reader would take for 0 V.
bool readsBack(const std::string& text) {
    return readWrittenCurve(text).has_value();
}

void paintOnce(CheckContext& context, ProbeModule& module, ViewSize view,
               const std::string& where) {
    // The canvas is limited to 1 to 512 pixels a side, while the editor is told the view as given.
    // A view of INT_MAX paints into 512 x 512 and one of -1 into 1 x 1, so no odd size asks for an
    // impossible canvas. The view stays set on the editor afterwards.
    const int32_t width = std::clamp(view.width, 1, 512);
    const int32_t height = std::clamp(view.height, 1, 512);
    host::Canvas canvas(width, height);
    module.editor().setViewSize(view);
    const std::string leftovers = paintLeftovers(module.editor(), canvas);
    context.expect(leftovers.empty(), [&] { return where + ": " + leftovers; });
}

// The editor writes "shape" and nothing else.
void expectWritesOnlyShape(CheckContext& context, const host::RecordingEditorHost& editor, size_t from,
                           int32_t shape, const std::string& where) {
    const std::vector<host::Request>& requests = editor.requests();
    for (size_t i = from; i < requests.size(); ++i) {
        const auto opcode = static_cast<GuiRequest>(requests[i].opcode);
        // Two kinds of request count as writes, text and value; other requests pass whatever pin
        // they name. The first stray write ends the scan, so a step reports it once.
        const bool write = opcode == GuiRequest::SetPinText || opcode == GuiRequest::SetPinValue;
        if (write && requests[i].index != shape) {
            context.fail(where + ": the editor wrote pin " + std::to_string(requests[i].index) +
                         "; it may write \"shape\" (pin " + std::to_string(shape) + ") only");
            return;
        }
    }
}

// Random work at the editor, checked after every step.
void mouseSession(CheckContext& context, Delivery delivery, bool everyWrite, int steps,
                  bool toggleReset) {
    ProbeModule::Options options;
    options.delivery = delivery;
    options.reportEveryWrite = everyWrite;
    ProbeModule module(context.library, options);
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    ProbeAudioHost& audio = module.audio();
    host::RecordingEditorHost& editor = module.editor();
    const int32_t shape = audio.shapePin();
    const int32_t reset = audio.resetPin();
    // View and pointer position carry over from step to step, which lets separate steps add up to
    // a press, several moves and a release.
    ViewSize view{100, 100};
    int32_t x = 50;
    int32_t y = 50;
    for (int step = 0; step < steps && !context.failed(); ++step) {
        const std::string where =
            settingName(delivery, everyWrite) + ", step " + std::to_string(step);
        // Each step looks at its own requests only.
        editor.clearRequests();
        bool hostWrote = false;
        // Without toggleReset the draw stops at 7 and the default branch is never reached. With
        // it, draws 8 and 9 both land there, so about one step in five sets "Reset".
        switch (context.rng.below(toggleReset ? 10 : 8)) {
        case 0:
            view = kViewSizes[context.rng.below(std::size(kViewSizes))];
            editor.setViewSize(view);
            break;
        case 1:
            // The press position is kept in x and y, so a following move starts near the handle
            // that was pressed.
            std::tie(x, y) = handlePixel(context.rng, module.shapeText(), view);
            editor.mouseDown(x, y);
            break;
        case 2:
            editor.mouseDown(randomCoordinate(context.rng, x), randomCoordinate(context.rng, y));
            break;
        case 3:
        // Two of the draws move the mouse, which makes drags of several moves likelier before a
        // release ends them.
        case 4:
            x = randomCoordinate(context.rng, x);
            y = randomCoordinate(context.rng, y);
            editor.mouseMove(x, y);
            break;
        case 5:
            editor.mouseUp(x, y);
            break;
        case 6:
            paintOnce(context, module, view, where);
            break;
        case 7:
            // One host text in five is empty. The checks below then demand that the editor has put
            // something in its place within the same step.
            editor.setPinText(shape, context.rng.chance(0.2) ? std::string()
                                                             : soundCurveText(context.rng));
            hostWrote = true;
            break;
        default:
            if (reset >= 0) {
                // High means greater than zero, as in the test below: 1, 2 and INT_MAX are high,
                // while 0, -1 and INT_MIN are low. Half of the eight entries are high.
                static const int32_t values[] = {0, 1, 2, -1, INT_MIN, INT_MAX, 0, 1};
                editor.setPinInt(reset, values[context.rng.below(std::size(values))]);
            }
            break;
        }
        context.expect(editor.pendingNotices() == 0, [&] {
            return where + ": change notices still pending: the editor answers every notice with "
                           "another change";
        });
        expectWritesOnlyShape(context, editor, 0, shape, where);
        const bool editorWrote = editor.countOf(GuiRequest::SetPinText) > 0;
        const std::string& text = module.shapeText();
        // A text the host wrote and the editor left alone is not held against the reader here, as
        // it is not the editor's work. Once the editor writes in the step, or nobody does, the
        // text must read back.
        if (editorWrote || !hostWrote) {
            context.expect(readsBack(text), [&] {
                return where + ": the text on \"shape\" does not read back as a curve: \"" +
                       text.substr(0, 130) + "\"";
            });
        }
        // This stands apart from the check above because that one is skipped when the host wrote
        // an empty text and the editor did not answer; this one still catches it.
        context.expect(!text.empty(), [&] { return where + ": \"shape\" was left empty"; });
        // The default is demanded in steps where someone wrote "shape" while "Reset" is high. A
        // curve the host sends at that time must therefore have been replaced before the step
        // ends.
        if (reset >= 0 && editor.pinInt(reset) > 0 && (editorWrote || hostWrote)) {
            context.expect(text == kDefaultCurveText, [&] {
                return where + ": \"Reset\" is high but \"shape\" does not hold the default curve";
            });
        }
        context.expect(audio.pin(shape).text == text, [&] {
            return where + ": the audio half was not told the text on \"shape\"";
        });
        verifyTable(context, audio, where);
    }
}

void mouseSequences(CheckContext& context) {
    for (Delivery delivery : {Delivery::InsideRequest, Delivery::AfterRequest}) {
        // Two deliveries by two ways of reporting make four sessions, each with a module of its
        // own. "Reset" is left alone in them.
        for (bool everyWrite : {false, true}) {
            mouseSession(context, delivery, everyWrite, context.times(600), false);
        }
    }
}

// A host that reported every write, also one that leaves the text as it was, would hear of
// each default the editor writes while "Reset" is high, and would tell it again without end:
// hosts report only real changes, and so this check's host does.
void resetToggling(CheckContext& context) {
    for (Delivery delivery : {Delivery::InsideRequest, Delivery::AfterRequest}) {
        mouseSession(context, delivery, false, context.times(1200), true);
    }
}

void viewsAndPaint(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    // The module is kept across views and rounds, so each view meets the curve that the drags
    // before it have left.
    for (int round = 0; round < context.level; ++round) {
        for (ViewSize view : kViewSizes) {
            const std::string where =
                "view " + std::to_string(view.width) + " x " + std::to_string(view.height);
            paintOnce(context, module, view, where);
            auto [x, y] = handlePixel(context.rng, module.shapeText(), view);
            module.editor().mouseDown(x, y);
            module.editor().mouseMove(randomCoordinate(context.rng, x),
                                      randomCoordinate(context.rng, y));
            // The release comes at the place of the press and not where the move ended, so the
            // editor also meets a jump between its last move and the release.
            module.editor().mouseUp(x, y);
            paintOnce(context, module, view, where + ", after a drag");
            context.expect(readsBack(module.shapeText()), [&] {
                return where + ": the text on \"shape\" does not read back as a curve: \"" +
                       module.shapeText().substr(0, 130) + "\"";
            });
        }
    }
    // A sound view shows the curve.
    module.editor().setPinText(module.audio().shapePin(), kDefaultCurveText);
    module.editor().setViewSize({100, 100});
    host::Canvas canvas(100, 100, 0);
    module.editor().paint(canvas);
    const std::vector<uint32_t> pixels = canvas.pixels();
    // One pixel other than 0 is enough; what the picture looks like is not judged here.
    context.expect(std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; }),
                   [] { return std::string("painting a 100 x 100 view drew nothing"); });
}

} // namespace

// The functions are handed over as pointers and each makes its own modules, so the checks share no
// module and may stand in any order here.
void addEditorChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"editor", "mouse-sequences", &mouseSequences, 90,
         "random mouse sequences in views of every size, under both ways of delivering notices"});
    checks.push_back(
        {"editor", "views-and-paint", &viewsAndPaint, 60,
         "views of every size, painted into canvases, the text on shape always readable back"});
    checks.push_back({"editor", "reset-toggling", &resetToggling, 90,
                      "Reset toggled puts the default curve back and writes no other pin"});
}

} // namespace kerrow::validator
