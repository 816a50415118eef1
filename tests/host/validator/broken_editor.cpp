/*
 * A curve editor that misbehaves in one way, chosen at compile time by kFault. Painting and the
 * mouse methods hand over to GuiModule unless the chosen fault concerns them, and then run their
 * own handling with that detail altered. onPinChange calls GuiModule in every case and adds the
 * fault's effect before or after it. A drag runs through shared state: mouseDown sets dragIndex_
 * and lastMouse_, and mouseMove shifts that entry of points_ and writes the curve out as text.
 */
#include "broken_editor.h"

#include "broken_faults.h"
#include "editor/drawing.h"
#include "editor/view_pixels.h"
#include "shaper/curve_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace broken {

using kerrow::truncatePixel;
using kerrow::viewScale;

namespace {

// `ptr` arrives untyped and must point to a ViewSize that lives as long as the reference is used.
const kerrow::ViewSize& viewOf(void* ptr) {
    return *static_cast<const kerrow::ViewSize*>(ptr);
}

// Multiplies in double and adds a half so that truncation rounds: 2.5 units at scale 1.5 give
// 3.75, then 4.25, so pixel 4. LineNoHalf yields 3 there; PaintFloatProduct rounds the product to
// float before the half is added.
int32_t pointPixel(float units, float scale) {
    if constexpr (kFault == Fault::PaintFloatProduct) {
        return truncatePixel(static_cast<double>(units * scale) + 0.5);
    } else if constexpr (kFault == Fault::LineNoHalf) {
        return truncatePixel(static_cast<double>(units) * static_cast<double>(scale));
    }
    return truncatePixel(static_cast<double>(units) * static_cast<double>(scale) + 0.5);
}

// Where the 3 is subtracted matters only near zero, if truncatePixel cuts toward zero: for 0 units
// the usual path turns -2.5 into -2, while HandleOffByOne gives 0 - 3 = -3. At 10 pixels both give
// 7.
int32_t handleCorner(float units, float scale) {
    if constexpr (kFault == Fault::HandleOffByOne) {
        return pointPixel(units, scale) - 3;
    }
    return truncatePixel(static_cast<double>(units) * static_cast<double>(scale) - 3.0 + 0.5);
}

} // namespace

void BrokenEditor::paint(intptr_t drawingContext, void* ptr) {
    // This list must name each fault tested further down or in the two pixel helpers, or choosing
    // that fault would change nothing here.
    if constexpr (!faultIs(Fault::PenLeak, Fault::PenLeftSelected, Fault::HandleSize,
                           Fault::HandleOffByOne, Fault::LineNoHalf, Fault::PaintFloatProduct)) {
        GuiModule::paint(drawingContext, ptr);
        return;
    }
    const float sx = viewScale(viewOf(ptr).width);
    const float sy = viewScale(viewOf(ptr).height);
    HDC dc = reinterpret_cast<HDC>(drawingContext);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ replaced = SelectObject(dc, pen);
    // LineTo leaves out its end pixel, so the direction from point 10 down to point 0 affects
    // which pixels are drawn.
    MoveToEx(dc, pointPixel(points_[10].x, sx), pointPixel(points_[10].y, sy), nullptr);
    for (int i = 9; i >= 0; --i) {
        LineTo(dc, pointPixel(points_[static_cast<size_t>(i)].x, sx),
               pointPixel(points_[static_cast<size_t>(i)].y, sy));
    }
    // The outline runs from l through l + side, so a side of 6 covers seven pixels.
    const int32_t side = kFault == Fault::HandleSize ? 7 : 6;
    for (int i = 10; i >= 0; --i) {
        const int32_t l = handleCorner(points_[static_cast<size_t>(i)].x, sx);
        const int32_t t = handleCorner(points_[static_cast<size_t>(i)].y, sy);
        const POINT square[5] = {
            {l, t}, {l + side, t}, {l + side, t + side}, {l, t + side}, {l, t}};
        Polyline(dc, square, 5);
    }
    // GDI needs the old pen selected back before the new one can be deleted. PenLeftSelected skips
    // the first step and PenLeak the second.
    if (kFault != Fault::PenLeftSelected) {
        SelectObject(dc, replaced);
    }
    if (kFault != Fault::PenLeak) {
        DeleteObject(pen);
    }
}

void BrokenEditor::mouseDown(void* ptr, uint32_t optBits, kerrow::GuiPoint point) {
    if constexpr (!faultIs(Fault::HitDouble, Fault::HitLowestFirst, Fault::HitRightEdge,
                           Fault::MissKeepsDrag)) {
        GuiModule::mouseDown(ptr, optBits, point);
        return;
    }
    const float sx = viewScale(viewOf(ptr).width);
    const float sy = viewScale(viewOf(ptr).height);
    // A press that hits no handle normally ends with no drag; under MissKeepsDrag the earlier
    // index survives it.
    if (kFault != Fault::MissKeepsDrag) {
        dragIndex_ = -1;
    }
    for (int k = 0; k <= 10; ++k) {
        // Where handles overlap, the highest index wins because the search runs from 10 down;
        // HitLowestFirst turns the order round.
        const int i = kFault == Fault::HitLowestFirst ? k : 10 - k;
        const kerrow::CurvePoint& p = points_[static_cast<size_t>(i)];
        const double px = kFault == Fault::HitDouble ? static_cast<double>(p.x) * sx
                                                     : static_cast<double>(p.x * sx);
        const double py = kFault == Fault::HitDouble ? static_cast<double>(p.y) * sy
                                                     : static_cast<double>(p.y * sy);
        // No half is added here, unlike in handleCorner: a product of 20.7 gives a box from 17 to
        // 23, while the handle is drawn from 18.
        const RECT r{truncatePixel(px - 3.0), truncatePixel(py - 3.0), truncatePixel(px + 3.0),
                     truncatePixel(py + 3.0)};
        // PtInRect leaves out the right and bottom edges, so x = 23 misses a box from 17 to 23;
        // HitRightEdge counts it as a hit.
        const bool hit = kFault == Fault::HitRightEdge ? r.left <= point.x && point.x <= r.right &&
                                                             r.top <= point.y && point.y <= r.bottom
                                                       : PtInRect(&r, POINT{point.x, point.y}) != 0;
        if (hit) {
            dragIndex_ = i;
            lastMouse_ = point;
            return;
        }
    }
}

void BrokenEditor::mouseUp(void* ptr, uint32_t optBits, kerrow::GuiPoint point) {
    // Skips GuiModule::mouseUp and leaves dragIndex_ alone, so later moves still find a point to
    // drag.
    if (kFault == Fault::MoveAfterRelease) {
        Redraw();
        return;
    }
    GuiModule::mouseUp(ptr, optBits, point);
}

void BrokenEditor::mouseMove(void* ptr, uint32_t optBits, kerrow::GuiPoint point) {
    if constexpr (!faultIs(Fault::SkipsUnchangedWrite, Fault::NanInEmptyView)) {
        GuiModule::mouseMove(ptr, optBits, point);
        return;
    }
    if (dragIndex_ < 0) {
        return;
    }
    const float sx = viewScale(viewOf(ptr).width);
    const float sy = viewScale(viewOf(ptr).height);
    const auto i = static_cast<size_t>(dragIndex_);
    // An inner point keeps a distance of 1 from its neighbours: between 20 and 40 it may move from
    // 21 to 39. The end points are held at x = 0 and x = 100.
    float low = i > 0 ? points_[i - 1].x + 1.0f : 0.0f;
    float high = i < 10 ? points_[i + 1].x - 1.0f : 100.0f;
    high = i == 0 ? 0.0f : high;
    low = i == 10 ? 100.0f : low;
    // Widening to 64 bits keeps the difference from overflowing. Dividing by the scale turns
    // pixels into units: 30 pixels at scale 3 are 10 units. With a zero scale and no movement this
    // is 0 / 0, a NaN.
    float x = static_cast<float>(static_cast<double>(points_[i].x) +
                                 static_cast<double>(int64_t{point.x} - lastMouse_.x) / sx);
    float y = static_cast<float>(static_cast<double>(points_[i].y) +
                                 static_cast<double>(int64_t{point.y} - lastMouse_.y) / sy);
    // std::max and std::min return their first argument when a comparison with NaN fails, so NaN
    // passes through here. The negated comparisons in the other branch turn it into a limit.
    if (kFault == Fault::NanInEmptyView) {
        x = std::min(std::max(x, low), high);
        y = std::min(std::max(y, 0.0f), 100.0f);
    } else {
        x = !(low < x) ? low : x;
        x = !(x < high) ? high : x;
        y = !(y > 0.0f) ? 0.0f : (!(y < 100.0f) ? 100.0f : y);
    }
    points_[i] = kerrow::CurvePoint(x, y);
    // Updated even when the point was held at a limit, so a pointer that turns back moves the
    // point at once.
    lastMouse_ = point;
    const std::string text = kerrow::formatCurve(points_);
    // The text is normally written on every move, even if equal to the last; SkipsUnchangedWrite
    // leaves out the repeats.
    if (kFault != Fault::SkipsUnchangedWrite || text != lastWritten_) {
        // Raised only during the write, so code that setShapeText calls into can tell the editor's
        // own change from an outside one.
        writingBack_ = true;
        setShapeText(text);
        writingBack_ = false;
        lastWritten_ = text;
    }
    Redraw();
}

void BrokenEditor::onPinChange(kerrow::GuiPin& pin) {
    if (kFault == Fault::TextOverread) {
        const auto* text =
            reinterpret_cast<const char*>(callHost(kerrow::GuiRequest::GetPinText, kShapePin));
        if (text != nullptr) {
            // Copies 128 bytes however long the text is; the volatile read gives the copy a use.
            char copy[128];
            std::memcpy(copy, text, sizeof copy);
            volatile char last = copy[sizeof copy - 1];
            (void)last;
        }
    }
    GuiModule::onPinChange(pin);
    // Runs after GuiModule so that its point 10 is the one that stays. With twelve or more groups
    // the last one is used, y flipped: "(5,-5)" becomes (100, 100).
    if (kFault == Fault::EditorLastGroupKept && getPin(kResetPin).getInt() <= 0) {
        const std::string text = getShapeText();
        float x = 0.0f;
        float y = 0.0f;
        if (std::count(text.begin(), text.end(), ')') > 11 &&
            std::sscanf(text.c_str() + text.rfind('('), "(%f,%f)", &x, &y) == 2) {
            points_[10] = kerrow::CurvePoint((x + 5.0f) * 10.0f, (5.0f - y) * 10.0f);
        }
    }
    // For a non-empty text with fewer than eleven groups, parsing starts from a default Curve, so
    // nothing of the earlier points carries over.
    if (kFault == Fault::CutTextRestarts && getPin(kResetPin).getInt() <= 0) {
        const std::string text = getShapeText();
        if (!text.empty() && std::count(text.begin(), text.end(), ')') < 11) {
            points_ = kerrow::Curve{};
            kerrow::parseCurve(points_, text);
        }
    }
    // GuiModule has already run with the positive value by the time it is overwritten with 0.
    if (kFault == Fault::WritesResetPin && getPin(kResetPin).getInt() > 0) {
        getPin(kResetPin).setValue(0);
    }
}

} // namespace broken
