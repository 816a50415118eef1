/*
 * Backs the canvas with a memory device context whose selected bitmap lies in memory the program
 * can reach directly. GDI draws through the context, while the background fill and the pixel reads
 * go straight to the bitmap's bits. A read therefore has to flush GDI first.
 */
#include "host/core/editor_canvas.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace kerrow::host {

// The system's device contexts keep no record of their calls.
const bool Canvas::kCanRecord = false;

struct Canvas::Device {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ replaced = nullptr;
    uint32_t* bits = nullptr;

    // Also cleans up after a constructor that throws, since device_ is complete by then; hence the
    // null checks. The order matters: GDI does not delete a bitmap still selected into a context,
    // so the earlier one goes back first.
    ~Device() {
        if (dc != nullptr) {
            if (replaced != nullptr) {
                SelectObject(dc, replaced);
            }
            DeleteDC(dc);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
};

Canvas::Canvas(int32_t width, int32_t height, uint32_t background)
    : width_(width), height_(height), device_(std::make_unique<Device>()) {
    if (width < 1 || height < 1) {
        throw std::invalid_argument("canvas size under 1 x 1");
    }
    Device& d = *device_;
    d.dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top, as the native canvas keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    d.bitmap = d.dc != nullptr ? CreateDIBSection(d.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                               : nullptr;
    if (d.bitmap == nullptr || bits == nullptr) {
        throw std::invalid_argument("canvas size the system cannot make");
    }
    d.bits = static_cast<uint32_t*>(bits);
    d.replaced = SelectObject(d.dc, d.bitmap);
    // Rows of 32-bit pixels need no padding, so width * height words cover the bitmap in one run.
    std::fill_n(d.bits, static_cast<size_t>(width) * static_cast<size_t>(height), background);
}

// Defaulted here, where Device is complete, as unique_ptr needs to delete it.
Canvas::~Canvas() = default;

intptr_t Canvas::drawingContext() const {
    return reinterpret_cast<intptr_t>(device_->dc);
}

std::vector<uint32_t> Canvas::pixels() const {
    // GDI may batch drawing calls; without the flush the bits could lack the latest ones.
    GdiFlush();
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    std::vector<uint32_t> out(device_->bits, device_->bits + count);
    // The fourth byte of a 32-bit DIB pixel is not colour.
    for (uint32_t& pixel : out) {
        pixel &= 0x00FFFFFF;
    }
    return out;
}

uint32_t Canvas::pixel(int32_t x, int32_t y) const {
    return pixels().at(static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(x));
}

void Canvas::startRecording() {}

std::vector<std::string> Canvas::recordedCalls() const {
    return {};
}

} // namespace kerrow::host
