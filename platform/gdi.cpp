// One table of handles for the whole process, as the system keeps it: every call looks its
// handles up here first, under one lock, so a stale or foreign handle only makes it fail.

#include "platform/canvas.h"
#include "platform/line_raster.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Pen {
    uint32_t pixel = 0;      // 0x00RRGGBB
    size_t selectedInto = 0; // DCs holding it
};

// A canvas holds its pen by handle. That handle must name a pen in the table for as long as the
// canvas lives, since drawing and deselecting look it up without a null check.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uintptr_t pen = 0;
    POINT position{0, 0};
    bool recording = false;
    std::string record;
};

// Large enough for any view, small enough that a mistaken size cannot exhaust memory.
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 26;

// Pens and canvases take their handles from one counter, so a number never names both and a handle
// of the wrong kind is simply not found. The counter is declared before defaultPen because members
// are initialised in that order. Map nodes do not move, so a pointer from pen() or canvas() lasts
// until its entry is erased; use it only while holding the lock.
class Table {
    uintptr_t nextHandle_ = 0x10000; // first, for defaultPen

public:
    std::mutex lock;
    std::map<uintptr_t, Pen> pens;
    std::map<uintptr_t, Canvas> canvases;
    const uintptr_t defaultPen = next();

    Table() { pens[defaultPen] = Pen{}; }

    // Never reused, so a deleted object's handle stays unknown.
    uintptr_t next() { return nextHandle_ += 16; }

    Pen* pen(uintptr_t handle) {
        auto found = pens.find(handle);
        return found != pens.end() ? &found->second : nullptr;
    }
    Canvas* canvas(HDC dc) {
        auto found = canvases.find(reinterpret_cast<uintptr_t>(dc));
        return found != canvases.end() ? &found->second : nullptr;
    }
};

// Built on first use, which the language makes safe between threads, so the default pen exists
// before any call looks up a handle.
Table& table() {
    static Table instance;
    return instance;
}

// Swaps the red and blue bytes and drops the top one: COLORREF 0x00332211 becomes pixel
// 0x00112233.
uint32_t pixelOf(COLORREF colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

void note(Canvas& canvas, const std::string& line) {
    if (canvas.recording) {
        canvas.record += line;
        canvas.record += '\n';
    }
}

// The default pen is named by its handle, because its pixel value is the same as that of a black
// pen someone made. The other form takes 11 characters and the zero, which fits the buffer.
std::string describePen(const Table& t, uintptr_t handle, const Pen& pen) {
    if (handle == t.defaultPen) {
        return "default pen";
    }
    char text[16];
    std::snprintf(text, sizeof text, "pen #%06x", static_cast<unsigned>(pen.pixel));
    return text;
}

std::string describePoint(int32_t x, int32_t y) {
    return std::to_string(x) + "," + std::to_string(y);
}

// The caller holds the lock. The pen lookup cannot come back null, because DeleteObject refuses a
// pen that is still selected.
void draw(Table& t, Canvas& canvas, const POINT& from, const POINT& to) {
    const kerrow::raster::Surface surface{canvas.pixels.data(), canvas.width, canvas.height};
    kerrow::raster::drawLine(surface, from.x, from.y, to.x, to.y, t.pen(canvas.pen)->pixel);
}

} // namespace

extern "C" {

HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style != PS_SOLID || width < 0 || width > 1) {
        return nullptr;
    }
    Table& t = table();
    std::lock_guard guard(t.lock);
    const uintptr_t handle = t.next();
    t.pens[handle] = Pen{pixelOf(colour), 0};
    return reinterpret_cast<HPEN>(handle);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    const auto handle = reinterpret_cast<uintptr_t>(object);
    Pen* pen = t.pen(handle);
    // Both handles are checked before any count changes, so a failed call leaves the old pen
    // selected.
    if (canvas == nullptr || pen == nullptr) {
        return nullptr;
    }
    const uintptr_t previous = canvas->pen;
    // Selecting the pen already held takes one off its count and puts it back, so the count stays
    // right.
    t.pen(previous)->selectedInto -= 1;
    pen->selectedInto += 1;
    canvas->pen = handle;
    note(*canvas, "SelectObject " + describePen(t, handle, *pen));
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ object) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto handle = reinterpret_cast<uintptr_t>(object);
    Pen* pen = t.pen(handle);
    if (pen == nullptr) {
        return 0;
    }
    // The default pen belongs to the library, as the system's stock objects do.
    if (handle == t.defaultPen) {
        return 1;
    }
    if (pen->selectedInto != 0) {
        return 0;
    }
    t.pens.erase(handle);
    return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr) {
        return 0;
    }
    if (previous != nullptr) {
        *previous = canvas->position;
    }
    canvas->position = POINT{x, y};
    note(*canvas, "MoveToEx " + std::to_string(x) + " " + std::to_string(y));
    return 1;
}

BOOL LineTo(HDC dc, int x, int y) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr) {
        return 0;
    }
    const POINT to{x, y};
    // The line starts at the old position, so it has to be drawn before the position moves.
    draw(t, *canvas, canvas->position, to);
    canvas->position = to;
    note(*canvas, "LineTo " + std::to_string(x) + " " + std::to_string(y));
    return 1;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr || points == nullptr || count < 2) {
        return 0;
    }
    std::string line = "Polyline";
    // Three points give two segments but three entries in the record, so the last pass only adds
    // its text.
    for (int i = 0; i < count; ++i) {
        if (i + 1 < count) {
            draw(t, *canvas, points[i], points[i + 1]);
        }
        line += " " + describePoint(points[i].x, points[i].y);
    }
    note(*canvas, line);
    return 1;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    if (rect == nullptr) {
        return 0;
    }
    // Half-open on both axes: with left 10 and right 20, x = 19 is inside and x = 20 is not. A
    // rectangle of no width or height contains nothing.
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                   point.y < rect->bottom
               ? 1
               : 0;
}

HDC kerrowCreateCanvas(int32_t width, int32_t height, uint32_t background) {
    // Widened to 64 bits so the product cannot overflow before the comparison. 8192 by 8192 is
    // exactly the limit and passes; a size of 0 passes too and gives a canvas without pixels.
    if (width < 0 || height < 0 || int64_t{width} * height > kMaxCanvasPixels) {
        return nullptr;
    }
    Table& t = table();
    std::lock_guard guard(t.lock);
    try {
        // The canvas is completed before it enters the table, and the default pen's count rises
        // only after that. Running out of memory on the way therefore leaves no entry and no stray
        // count.
        Canvas canvas;
        canvas.width = width;
        canvas.height = height;
        canvas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), background);
        canvas.pen = t.defaultPen;
        const uintptr_t handle = t.next();
        t.canvases.emplace(handle, std::move(canvas));
        t.pen(t.defaultPen)->selectedInto += 1;
        return reinterpret_cast<HDC>(handle);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL kerrowDeleteCanvas(HDC dc) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr) {
        return 0;
    }
    // The pen is released first, because erasing the entry destroys the canvas this pointer refers
    // to.
    t.pen(canvas->pen)->selectedInto -= 1;
    t.canvases.erase(reinterpret_cast<uintptr_t>(dc));
    return 1;
}

BOOL kerrowCanvasSize(HDC dc, int32_t* width, int32_t* height) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr || width == nullptr || height == nullptr) {
        return 0;
    }
    *width = canvas->width;
    *height = canvas->height;
    return 1;
}

BOOL kerrowReadCanvas(HDC dc, uint32_t* pixels, size_t capacity) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    // A null buffer is accepted only for a canvas without pixels, where nothing is copied.
    if (canvas == nullptr || capacity < canvas->pixels.size() ||
        (pixels == nullptr && !canvas->pixels.empty())) {
        return 0;
    }
    if (!canvas->pixels.empty()) {
        std::memcpy(pixels, canvas->pixels.data(), canvas->pixels.size() * sizeof(uint32_t));
    }
    return 1;
}

BOOL kerrowRecordCalls(HDC dc, BOOL on) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr) {
        return 0;
    }
    // Turning recording off keeps the text so far, so it can still be read; only turning it on
    // clears it.
    canvas->recording = on != 0;
    if (canvas->recording) {
        canvas->record.clear();
    }
    return 1;
}

size_t kerrowCanvasRecord(HDC dc, char* text, size_t size) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    Canvas* canvas = t.canvas(dc);
    if (canvas == nullptr) {
        // An unknown DC still yields an empty string, so the caller does not read what was in the
        // buffer before.
        if (text != nullptr && size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    const std::string& record = canvas->record;
    if (text != nullptr && size > 0) {
        // One byte is kept for the zero: a record of 13 characters read with size 10 gives 9
        // characters and the terminator. The answer is still 13, so a caller can ask with size 0
        // first and then allocate one more than the answer.
        const size_t length = record.size() < size - 1 ? record.size() : size - 1;
        std::memcpy(text, record.data(), length);
        text[length] = '\0';
    }
    return record.size();
}

size_t kerrowLivePenCount(void) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    // Leaves out the default pen, which is in the table from the start and never erased, so the
    // difference cannot go below 0.
    return t.pens.size() - 1;
}

} // extern "C"
