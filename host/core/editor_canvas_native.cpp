/*
 * Backs the canvas with the project's own drawing library: one device context, made in the
 * constructor and freed in the destructor, serves painting, pixel reads and the call record. A
 * record must be started before the calls it is to hold.
 */
#include "host/core/editor_canvas.h"

#include "platform/canvas.h"

#include <sstream>
#include <stdexcept>

namespace kerrow::host {

const bool Canvas::kCanRecord = true;

struct Canvas::Device {
    HDC dc = nullptr;
};

Canvas::Canvas(int32_t width, int32_t height, uint32_t background)
    : width_(width), height_(height), device_(std::make_unique<Device>()) {
    if (width < 1 || height < 1) {
        throw std::invalid_argument("canvas size under 1 x 1");
    }
    device_->dc = kerrowCreateCanvas(width, height, background);
    if (device_->dc == nullptr) {
        throw std::invalid_argument("canvas size too large");
    }
}

// Reached only by a fully built canvas, so dc is not null here; a constructor that throws had no
// context to free.
Canvas::~Canvas() {
    kerrowDeleteCanvas(device_->dc);
}

intptr_t Canvas::drawingContext() const {
    return reinterpret_cast<intptr_t>(device_->dc);
}

std::vector<uint32_t> Canvas::pixels() const {
    std::vector<uint32_t> out(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    kerrowReadCanvas(device_->dc, out.data(), out.size());
    return out;
}

// Copies the whole canvas per call; use pixels() to examine many.
uint32_t Canvas::pixel(int32_t x, int32_t y) const {
    return pixels().at(static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(x));
}

void Canvas::startRecording() {
    kerrowRecordCalls(device_->dc, 1);
}

std::vector<std::string> Canvas::recordedCalls() const {
    // The first call, without a buffer, yields the length; the second is given one byte more, for
    // the terminating zero.
    std::string text(kerrowCanvasRecord(device_->dc, nullptr, 0), '\0');
    kerrowCanvasRecord(device_->dc, text.data(), text.size() + 1);
    std::vector<std::string> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        calls.push_back(line);
    }
    return calls;
}

} // namespace kerrow::host
