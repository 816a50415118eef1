/*
 * Draws a curve as joined lines with square handles and turns drags on those handles into new text
 * on the "shape" pin. The text is what the host keeps: a pin notice leads to refreshFromPins,
 * which parses it into points_ and asks for a repaint. A drag runs the other way: mouseDown picks
 * a point, then mouseMove changes it and writes the whole curve out. Two flags stop the editor's
 * own writes from feeding back through those notices.
 */
#include "editor/gui_module.h"

#include "editor/drawing.h"
#include "editor/view_pixels.h"

namespace kerrow {

namespace {

constexpr int32_t kViewExtent = 100;
constexpr int32_t kLastPoint = static_cast<int32_t>(kCurvePointCount) - 1;
constexpr int32_t kHandleSide = 6;

const ViewSize& viewOf(void* ptr) {
    return *static_cast<const ViewSize*>(ptr);
}

// In double precision, the product not rounded to single first.
double unitsToPixels(float units, float scale) {
    return static_cast<double>(units) * static_cast<double>(scale);
}

// Adding one half before truncating rounds to the nearest pixel for positions inside the view:
// 49.6 units at scale 1 become 50.1, then 50.
int32_t pointPixel(float units, float scale) {
    return truncatePixel(unitsToPixels(units, scale) + 0.5);
}

// The handle's top-left corner.
int32_t handleCorner(float units, float scale) {
    // The corner lies half of kHandleSide before the point: 50 units at scale 1 give 47.5, then
    // 47, so the far edge falls on 53.
    return truncatePixel(unitsToPixels(units, scale) - 3.0 + 0.5);
}

} // namespace

GuiModule::GuiModule(HostCallback hostCallback, void* hostHandle)
    : QMGUI_base(hostCallback, hostHandle) {
    SetSize(kViewExtent, kViewExtent);
    GuiRequest4(1);
}

GuiModule::~GuiModule() = default;

void GuiModule::initialise(bool flag) {
    QMGUI_base::initialise(flag);
    GuiRequest9();
    refreshFromPins();
}

void GuiModule::onPinChange(GuiPin&) {
    refreshFromPins();
}

std::string GuiModule::getShapeText() {
    return getPin(kShapePin).getText();
}

void GuiModule::setShapeText(const std::string& text) {
    getPin(kShapePin).setText(text);
}

void GuiModule::writeDefaultCurve() {
    // The notice of this very write finds the default on "shape" and stays quiet.
    if (writingDefault_) {
        return;
    }
    writingDefault_ = true;
    setShapeText(defaultCurveText);
    writingDefault_ = false;
}

void GuiModule::refreshFromPins() {
    if (getShapeText().empty()) {
        writeDefaultCurve();
        // points_ is not parsed on this path; it takes the default through a later refresh, such
        // as one started by a pin notice.
        return;
    }
    if (getPin(kResetPin).getInt() > 0) {
        writeDefaultCurve();
        return;
    }
    // When the host reports mouseMove's write before returning from it, parsing that text here
    // would replace the points in the middle of the drag.
    if (writingBack_) {
        return;
    }
    parseCurve(points_, getShapeText());
    Redraw();
}

void GuiModule::paint(intptr_t drawingContext, void* ptr) {
    const ViewSize& view = viewOf(ptr);
    const float sx = viewScale(view.width);
    const float sy = viewScale(view.height);
    HDC dc = reinterpret_cast<HDC>(drawingContext);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ replaced = SelectObject(dc, pen);

    const CurvePoint& last = points_[kLastPoint];
    MoveToEx(dc, pointPixel(last.x, sx), pointPixel(last.y, sy), nullptr);
    for (int32_t i = kLastPoint - 1; i >= 0; --i) {
        LineTo(dc, pointPixel(points_[i].x, sx), pointPixel(points_[i].y, sy));
    }

    for (int32_t i = kLastPoint; i >= 0; --i) {
        const int32_t left = handleCorner(points_[i].x, sx);
        const int32_t top = handleCorner(points_[i].y, sy);
        const int32_t right = offsetPixel(left, kHandleSide);
        const int32_t bottom = offsetPixel(top, kHandleSide);
        // Polyline does not close a figure, so the fifth point repeats the first.
        const POINT square[5] = {
            {left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        Polyline(dc, square, 5);
    }

    // GDI cannot delete a pen that is still selected, so the old one goes back first; each paint
    // creates its own pen and must free it.
    SelectObject(dc, replaced);
    DeleteObject(pen);
}

void GuiModule::mouseDown(void* ptr, uint32_t, GuiPoint point) {
    const ViewSize& view = viewOf(ptr);
    const float sx = viewScale(view.width);
    const float sy = viewScale(view.height);
    dragIndex_ = -1;
    for (int32_t i = kLastPoint; i >= 0; --i) {
        const float px = points_[i].x * sx;
        const float py = points_[i].y * sy;
        const RECT handle{truncatePixel(static_cast<double>(px) - 3.0),
                          truncatePixel(static_cast<double>(py) - 3.0),
                          truncatePixel(static_cast<double>(px) + 3.0),
                          truncatePixel(static_cast<double>(py) + 3.0)};
        // PtInRect leaves out the right and bottom edges, so a point at pixel 50 is hit from 47 to
        // 52. Where handles overlap, the higher index wins.
        if (PtInRect(&handle, POINT{point.x, point.y})) {
            dragIndex_ = i;
            lastMouse_ = point;
            return;
        }
    }
}

void GuiModule::mouseMove(void* ptr, uint32_t, GuiPoint point) {
    if (dragIndex_ < 0) {
        return;
    }
    const ViewSize& view = viewOf(ptr);
    const float sx = viewScale(view.width);
    const float sy = viewScale(view.height);
    const int32_t i = dragIndex_;

    // Inner points keep one unit from each neighbour; the end points stay on the edges.
    float low = 0.0f;
    float high = 100.0f;
    if (i > 0) {
        low = points_[i - 1].x + 1.0f;
    }
    if (i < kLastPoint) {
        high = points_[i + 1].x - 1.0f;
    }
    // Must follow the neighbour limits, because it replaces the high taken from point 1; low is
    // still 0, which pins x to 0.
    if (i == 0) {
        high = 0.0f;
    }
    if (i == kLastPoint) {
        low = 100.0f;
    }

    // Widened, so that no pair of positions overflows.
    const int64_t moveX = int64_t{point.x} - lastMouse_.x;
    const int64_t moveY = int64_t{point.y} - lastMouse_.y;
    // Dividing by the scale turns pixels into units: in a 200-pixel view, 20 pixels move x from 50
    // to 60, and a right neighbour at 60 then holds it at 59.
    float x = static_cast<float>(static_cast<double>(points_[i].x) +
                                 static_cast<double>(moveX) / static_cast<double>(sx));
    float y = static_cast<float>(static_cast<double>(points_[i].y) +
                                 static_cast<double>(moveY) / static_cast<double>(sy));
    // Written so that a value that is not a number ends on low for x and on 0 for y; high
    // comes last, so it wins over low where the neighbours stand too close.
    if (!(low < x)) {
        x = low;
    }
    if (!(x < high)) {
        x = high;
    }
    if (!(y > 0.0f)) {
        y = 0.0f;
    }
    if (!(y < 100.0f)) {
        y = 100.0f;
    }
    points_[i] = CurvePoint(x, y);
    lastMouse_ = point;

    const std::string text = formatCurve(points_);
    writingBack_ = true;
    setShapeText(text);
    writingBack_ = false;
    Redraw();
}

void GuiModule::mouseUp(void*, uint32_t, GuiPoint) {
    // Only the drag ends here; each move has already written its text to the pin.
    dragIndex_ = -1;
    Redraw();
}

} // namespace kerrow
