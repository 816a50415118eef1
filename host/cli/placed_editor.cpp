/*
 * Drives the editor of a single placed module as a user at a screen would: sizing its view,
 * dragging in it and painting it. Each call fetches the editor from module 0 of the same rack, so
 * a curve changed by a drag is what shapeText() and a later paint() work from. drag() and paint()
 * set the view size themselves, so neither needs the other called first.
 */
#include "host/cli/placed_editor.h"

#include "host/core/editor_canvas.h"
#include "host/program/program_error.h"

#include <cmath>

namespace kerrow::cli {

namespace {

// The mouse at `step` of `steps` on the way from `from` to `to`, on whole pixels.
int32_t along(int32_t from, int32_t to, int32_t step, int32_t steps) {
    // Worked out in double, so that far-apart ends cannot overflow: from 10 to 20, step 1 of 4 is
    // 12.5, which rounds to 13. The last step lands on `to`.
    const double at = from + (static_cast<double>(to) - from) * step / steps;
    return static_cast<int32_t>(std::lround(at));
}

} // namespace

PlacedEditor::PlacedEditor(const std::string& libraryPath, const std::string& curveText)
    : rack_({.libraryPath = libraryPath, .curveText = curveText}) {}

program::ViewGeometry PlacedEditor::requestedSize() {
    const ViewSize size = rack_.module(0).editor().viewSize();
    if (size.width < 1 || size.height < 1 || size.width > program::kMaxViewSide ||
        size.height > program::kMaxViewSide) {
        throw program::ProgramError("the editor asks for a view of " + std::to_string(size.width) +
                                    "x" + std::to_string(size.height) +
                                    " pixels: give one with --size");
    }
    return {size.width, size.height};
}

bool PlacedEditor::drag(const program::Drag& drag, program::ViewGeometry size) {
    host::EditorHost& editor = rack_.module(0).editor();
    editor.setViewSize({size.width, size.height});
    editor.clearCounts();
    editor.mouseDown(drag.x0, drag.y0);
    for (int32_t step = 1; step <= drag.steps; ++step) {
        editor.mouseMove(along(drag.x0, drag.x1, step, drag.steps),
                         along(drag.y0, drag.y1, step, drag.steps));
    }
    // Read before the release, so that a write made by the release itself does not count as the
    // drag having met a handle.
    const bool wrote = editor.countOf(GuiRequest::SetPinText) > 0;
    editor.mouseUp(drag.x1, drag.y1);
    return wrote;
}

std::string PlacedEditor::shapeText() const {
    return rack_.shapeText();
}

pictures::Image PlacedEditor::paint(program::ViewGeometry size) {
    host::EditorHost& editor = rack_.module(0).editor();
    editor.setViewSize({size.width, size.height});
    const host::Canvas canvas(size.width, size.height, kViewBackground);
    editor.paint(canvas);
    return {size.width, size.height, canvas.pixels()};
}

} // namespace kerrow::cli
