// Group "editor", what the mouse writes: every drag step writes the whole curve to "shape"
// and then asks for a redraw, also where the point stays at a limit; a move without a drag
// (after the release, or after a press that hit nothing) writes nothing and asks for nothing;
// every text written reads back as eleven finite points. Views of no width or height too.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_view.h"
#include "host/validator/probes/probe_module.h"

#include <climits>

namespace kerrow::validator {

namespace {

using Delivery = host::EditorHost::NoticeDelivery;

const ViewSize kViews[] = {{100, 100}, {0, 0}, {0, 100}, {100, 0}, {37, 150}, {1, 1}, {250, 80}};

// The editor's writes and redraws since `from`, as "SetPinText 0" and "Redraw".
std::vector<std::string> writesSince(const host::RecordingEditorHost& editor, size_t from) {
    // The caller takes the size of the request list before an action and passes it as `from`, so
    // only what that action caused is judged. Order and repeats are kept, because the drag check
    // compares the whole list.
    std::vector<std::string> seen;
    const std::vector<host::Request>& requests = editor.requests();
    for (size_t i = from; i < requests.size(); ++i) {
        switch (static_cast<GuiRequest>(requests[i].opcode)) {
        case GuiRequest::SetPinText:
            seen.push_back("SetPinText " + std::to_string(requests[i].index));
            break;
        // No drag step is expected to send this one. It is listed so that it shows up as a
        // difference.
        case GuiRequest::SetPinValue:
            seen.push_back("SetPinValue " + std::to_string(requests[i].index));
            break;
        case GuiRequest::Redraw:
            seen.push_back("Redraw");
            break;
        // Other requests are left out, so the editor may send them at any point without failing
        // the check.
        default:
            break;
        }
    }
    return seen;
}

std::string listed(const std::vector<std::string>& items) {
    if (items.empty()) {
        return "nothing";
    }
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// A pixel that the interface's hit test gives to point i, if any.
std::optional<std::pair<int32_t, int32_t>> pixelHitting(const PrescribedView& at,
                                                        const UnitCurve& curve, int i) {
    // Handles can overlap, so a pixel inside this rectangle may belong to another point. Each is
    // put to the full hit test until one answers i; right and bottom are exclusive, and an empty
    // rectangle gives no pixel.
    const PixelRect r = at.hitRect(curve[static_cast<size_t>(i)]);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            if (at.hit(curve, x, y) == i) {
                return std::make_pair(x, y);
            }
        }
    }
    return std::nullopt;
}

int32_t nextPosition(Rng& rng, int32_t from) {
    // One time in six the mouse stays, one time in six it jumps far out, and otherwise it moves by
    // up to 30 pixels either way, which may also be 0.
    switch (rng.below(6)) {
    case 0:
        return from; // no movement at all
    case 1:
        return rng.chance(0.5) ? 1000000 : -1000000; // far beyond every limit
    default:
        return static_cast<int32_t>(from + rng.range(-30, 30));
    }
}

// For each curve and view this plays one drag from press to release, then moves without a button,
// then a press that misses followed by more moves. Each stage notes the request count first and
// looks only at what came after it.
void dragWrites(CheckContext& context) {
    ProbeModule::Options options;
    // With this delivery the check calls deliverNotices itself, at fixed points between the mouse
    // events.
    options.delivery = Delivery::WhenAsked;
    ProbeModule module(context.library, options);
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    host::RecordingEditorHost& editor = module.editor();
    const int32_t shape = module.audio().shapePin();
    // Compared as a whole list, so a missing, doubled or swapped request fails, as does a redraw
    // sent before the text.
    const std::vector<std::string> stepWrites{"SetPinText " + std::to_string(shape), "Redraw"};
    for (int round = 0; round < context.times(4) && !context.failed(); ++round) {
        // The first round takes the default curve, so even the lowest level covers it; the later
        // ones take random sound curves.
        const std::string text =
            round == 0 ? std::string(kDefaultCurveText) : soundCurveText(context.rng);
        // The check's own copy of the points, used to work out where the handles are without
        // asking the editor.
        const UnitCurve curve = readWrittenCurve(text).value_or(UnitCurve{});
        for (ViewSize view : kViews) {
            const std::string where = "view " + std::to_string(view.width) + " x " +
                                      std::to_string(view.height) + ", curve \"" +
                                      text.substr(0, 40) + "...\"";
            const PrescribedView at(view);
            editor.setViewSize(view);
            // Put again for every view, because the drag in the view before has moved a point and
            // the press below is worked out from the unchanged text.
            editor.setPinText(shape, text);
            editor.deliverNotices();
            const int i = static_cast<int>(context.rng.below(kCurvePoints));
            const auto press = pixelHitting(at, curve, i);
            if (!press) {
                continue; // wholly under handles of higher index
            }
            auto [x, y] = *press;
            size_t from = editor.requests().size();
            editor.mouseDown(x, y);
            // The message is built only on failure, and at once, so capturing `from` by reference
            // is fine although it changes later.
            context.expect(writesSince(editor, from).empty(), [&] {
                return where + ": a press sent " + listed(writesSince(editor, from)) +
                       "; it may write nothing and ask for no redraw";
            });
            // Six steps, each starting where the last one ended, so that a point can be pushed
            // past a limit and then nudged while still beyond it. A failure ends the steps.
            for (int step = 0; step < 6 && !context.failed(); ++step) {
                x = nextPosition(context.rng, x);
                y = nextPosition(context.rng, y);
                from = editor.requests().size();
                editor.mouseMove(x, y);
                const std::vector<std::string> sent = writesSince(editor, from);
                // Holds also for a step that does not move the mouse or leaves the point at its
                // limit: the same two requests are expected.
                context.expect(sent == stepWrites, [&] {
                    return where + ", drag step " + std::to_string(step) + " of point " +
                           std::to_string(i) + " to (" + std::to_string(x) + ", " +
                           std::to_string(y) + "): the editor sent " + listed(sent) +
                           ", not the whole curve to \"shape\" and then a redraw";
                });
                // Reads the text now on the pin, so a step that sent the right requests but wrote
                // a malformed curve is still caught.
                context.expect(readWrittenCurve(module.shapeText()).has_value(), [&] {
                    return where + ", drag step " + std::to_string(step) +
                           ": the text written does not read back as eleven finite points: \"" +
                           module.shapeText().substr(0, 130) + "\"";
                });
                editor.deliverNotices();
            }
            editor.mouseUp(x, y);
            editor.deliverNotices();
            // Taken after the release and its notices, so that whatever those sent is not blamed
            // on the moves.
            from = editor.requests().size();
            for (int step = 0; step < 3; ++step) {
                // x and y are not updated here, so each of these moves starts from the drag's last
                // position.
                editor.mouseMove(nextPosition(context.rng, x), nextPosition(context.rng, y));
            }
            context.expect(writesSince(editor, from).empty(), [&] {
                return where + ": after the release, mouse moves sent " +
                       listed(writesSince(editor, from)) + "; a move without a drag does nothing";
            });
            // A press that hits nothing ends the drag it finds.
            editor.mouseDown(press->first, press->second);
            // Two far corners are candidates, and the first that hits no handle is used. Halving
            // the limits leaves room to add or subtract small offsets without overflowing an int.
            for (const auto& [missX, missY] :
                 {std::pair{INT_MIN / 2, INT_MIN / 2}, std::pair{INT_MAX / 2, INT_MAX / 2}}) {
                if (at.hit(curve, missX, missY) >= 0) {
                    continue;
                }
                editor.mouseDown(missX, missY);
                // Taken after the press that missed, so only the moves that follow it are judged.
                from = editor.requests().size();
                for (int step = 0; step < 3; ++step) {
                    editor.mouseMove(nextPosition(context.rng, x), nextPosition(context.rng, y));
                }
                context.expect(writesSince(editor, from).empty(), [&] {
                    return where + ": after a press that hit nothing, mouse moves sent " +
                           listed(writesSince(editor, from)) +
                           "; a move without a drag does nothing";
                });
                // One miss is enough; the second corner serves only when the first lies on a
                // handle.
                break;
            }
            // Releases the button however the loop ended, also when neither corner was a miss, so
            // that the next view does not start in the middle of a drag.
            editor.mouseUp(x, y);
            editor.deliverNotices();
        }
    }
}

} // namespace

void addDragChecks(std::vector<Check>& checks) {
    // Filed under "editor" and not a group of its own, so the full name that goes into its seed is
    // "editor/drag-writes"; renaming it changes the random calls a given run seed leads to.
    checks.push_back({"editor", "drag-writes", &dragWrites, 60,
                      "every drag step writes the whole curve then asks for a redraw; a move "
                      "without a drag writes nothing"});
}

} // namespace kerrow::validator
