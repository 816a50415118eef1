#pragma once
// The view's geometry as the command line writes it: a size WxH and a drag
// X0,Y0:X1,Y1[:STEPS], read from text. The options that take them belong to each command
// (picture_options.h for the picture commands).

#include <cstdint>
#include <string>

namespace kerrow::program {

inline constexpr int32_t kMaxViewSide = 4096;
inline constexpr int32_t kMaxDragSteps = 100000;

struct ViewGeometry {
    int32_t width = 0;
    int32_t height = 0;
};

// A press at (x0, y0), `steps` mouse moves to (x1, y1), and a release there; in view
// pixels, which may lie outside the view as a real mouse's may.
struct Drag {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t steps = 1;
};

// Both throw UsageError quoting the text and saying what was expected.
ViewGeometry parseViewGeometry(const std::string& text);
Drag parseDrag(const std::string& text);

} // namespace kerrow::program
