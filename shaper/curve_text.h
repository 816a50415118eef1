#pragma once
// The curve as it travels on the "shape" pin: eleven "(X,Y)" groups in volts, "." as the
// decimal point whatever the process locale. Both halves read it with the same parseCurve,
// so they always agree on what a text means.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kerrow {

// One point in editor units: x 0..100 is -5..+5 V in, y 0..100 is +5..-5 V out (y grows
// downward, as on screen). Values outside 0..100 are kept as they are.
struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;

    constexpr CurvePoint() = default;
    constexpr CurvePoint(float xUnits, float yUnits) : x(xUnits), y(yUnits) {}
};

inline constexpr std::size_t kCurvePointCount = 11;
using Curve = std::array<CurvePoint, kCurvePointCount>;

// The straight line on which output equals input.
inline constexpr char defaultCurveText[] =
    "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,"
    "3.0)(4.0,4.0)(5.0,5.0)";

// The decimal number at the start of text (after white space), in volts; 0 when there is none.
// Reads exactly the prefix a C-locale strtod would take of an optionally signed decimal
// with optional exponent; hexadecimal, "inf" and "nan" are no number here.
float parseVolts(std::string_view text);

// Reads text into points in place. Points the text does not reach keep their values; a text
// without a ")" (or starting with one) changes nothing; only an empty text brings in
// defaultCurveText. Linear in the text's length.
void parseCurve(Curve& points, std::string_view text);

// The eleven points as curve text, each coordinate rounded to a tenth of a volt.
std::string formatCurve(const Curve& points);
// The same into `text`, which keeps its room: with kMaxCurveTextLength reserved it allocates
// nothing.
void formatCurve(const Curve& points, std::string& text);
// Room for any text formatCurve writes: a coordinate from a float takes fewer than 48
// characters in fixed notation with one decimal.
inline constexpr std::size_t kMaxCurveTextLength = kCurvePointCount * (3 + 2 * 48);

} // namespace kerrow
