#pragma once
// The plug-in's ports, one table for the bridge, its editor window and the bundle's turtle:
// mono audio in and out, then the curve's free coordinates in volts, point by point.

#include "shaper/curve_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerrow::lv2 {

inline constexpr char kPluginUri[] = "urn:kerrow:kerrow";
inline constexpr char kUiUri[] = "urn:kerrow:kerrow#editor";
// The state key under which the curve text is saved.
inline constexpr char kCurveStateUri[] = "urn:kerrow:kerrow#curve";

inline constexpr uint32_t kAudioInPort = 0;
inline constexpr uint32_t kAudioOutPort = 1;
inline constexpr uint32_t kFirstCurvePort = 2;
// Nine inner x positions and eleven y positions: the end points' x are fixed at -5 and +5 V.
inline constexpr std::size_t kCurvePortCount = 20;
inline constexpr uint32_t kPortCount = kFirstCurvePort + kCurvePortCount;

struct CurvePort {
    uint32_t index; // the LV2 port index
    int point;      // 0..10
    bool isX;       // input position, else output value
    float minimum;  // volts
    float maximum;
    float fallback; // the default curve's value
    std::string symbol() const { return (isX ? "x" : "y") + std::to_string(point); }
};

// In port order: y0, x1, y1, ..., x9, y9, y10. Each range is where the editor lets that
// coordinate go: an inner point stays a tenth of a volt from each neighbour, so point i's x
// spans -5 + i/10 .. +5 - (10 - i)/10, and every y spans -5..+5.
const std::array<CurvePort, kCurvePortCount>& curvePorts();

// The curve as its ports carry it, in port order.
using CurveVolts = std::array<float, kCurvePortCount>;

CurveVolts defaultVolts();
// A value within the port's range; a value that is not a number is the port's default.
float keepInRange(const CurvePort& port, float volts);
// The text the editor would write for these points, each coordinate rounded to a tenth of a
// volt; the end points' x are -5 and +5.
std::string curveText(const CurveVolts& volts);
// The same into `text`, reusing its room (kMaxCurveTextLength reserved: no allocation).
void writeCurveText(const CurveVolts& volts, std::string& text);
// The text read as the module reads it, starting from the default curve, each value kept
// within its port's range; a coordinate spelt "nan" is the port's default, as NaN on the
// port is.
CurveVolts curveVolts(std::string_view text);

} // namespace kerrow::lv2
