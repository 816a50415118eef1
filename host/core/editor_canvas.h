#pragma once
// A device context of 32-bit pixels that the host paints an editor into and reads back:
// our drawing library's canvas natively, a memory DC with a DIB section on Windows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::host {

// The dark background of the host's view, under the editor's white lines.
inline constexpr uint32_t kViewBackground = 0x1E2126;

class Canvas {
public:
    // The platform's device contexts can record the calls made on them only natively.
    static const bool kCanRecord;

    // Pixels are 0x00RRGGBB. Throws std::invalid_argument for a size under 1 x 1, or one the
    // platform cannot make.
    Canvas(int32_t width, int32_t height, uint32_t background = 0);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The handle, as paint carries it in `index`.
    intptr_t drawingContext() const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Row after row from the top.
    std::vector<uint32_t> pixels() const;
    uint32_t pixel(int32_t x, int32_t y) const;

    // Starts an empty record; a no-op where kCanRecord is false.
    void startRecording();
    // One line per call, as "MoveToEx 3 4".
    std::vector<std::string> recordedCalls() const;

private:
    struct Device;
    int32_t width_;
    int32_t height_;
    std::unique_ptr<Device> device_;
};

} // namespace kerrow::host
