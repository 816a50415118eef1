/*
 * Selects a pen of the host's into the canvas's device context, has the editor paint, and reports
 * in words any growth in the live pen count and any other pen left selected.
 */
#include "host/validator/watches/drawing_probe.h"

#include "host/validator/watches/system_drawing.h"

namespace kerrow::validator {

std::string paintLeftovers(host::EditorHost& editor, const host::Canvas& canvas) {
    HDC dc = reinterpret_cast<HDC>(canvas.drawingContext());
    HPEN hostPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ canvasOwn = SelectObject(dc, hostPen);
    // Counted after the host's pen is made and again before it is deleted, so a process-wide count
    // includes it both times and the difference leaves it out.
    const std::size_t before = livePens();
    editor.paint(canvas);
    const std::size_t after = livePens();
    // What the context holds now comes back from selecting its own pen again.
    HGDIOBJ left = SelectObject(dc, canvasOwn);
    // Deleted only after the context has its own pen back, as GDI objects must not be deleted
    // while selected.
    DeleteObject(hostPen);
    std::string faults;
    if (after > before) {
        faults = "painting left " + std::to_string(after - before) + " pens undeleted";
    }
    if (left != static_cast<HGDIOBJ>(hostPen)) {
        faults += std::string(faults.empty() ? "" : "; ") +
                  "painting left another pen selected into the host's device context, not "
                  "the one it found there";
    }
    return faults;
}

} // namespace kerrow::validator
