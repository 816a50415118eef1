#pragma once
// What the interface prescribes for a curve, worked out by the validator itself: the default
// text, a strict reading of texts as a curve writer writes them, and the table the arithmetic
// of the interface builds from a curve. These are the validator's own copies on purpose: a
// library is held to the interface, never to our implementation of it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kerrow::validator {

inline constexpr char kDefaultCurveText[] =
    "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,"
    "3.0)(4.0,4.0)(5.0,5.0)";
inline constexpr int kCurvePoints = 11;
inline constexpr int32_t kTableWritten = 513; // entries 0..512; 513 is the guard

// One point in editor units: x 0..100 over -5..+5 V in, y 0..100 over +5..-5 V out.
struct UnitPoint {
    float x = 0.0f;
    float y = 0.0f;
};
using UnitCurve = std::array<UnitPoint, kCurvePoints>;

// Exactly eleven "(X,Y)" groups and nothing else, each number a plain decimal ("-0.3",
// "12.0"), read as the interface reads it in the classic locale: nearest double, then nearest
// float, then to editor units in double. Anything else, "nan" and "inf" included, is null.
std::optional<UnitCurve> readWrittenCurve(std::string_view text);

// Entries 0..512 as the interface's arithmetic builds them from a curve whose inputs rise
// within 0..100, in the caller's rounding mode.
std::array<float, kTableWritten> prescribedTable(const UnitCurve& curve);

} // namespace kerrow::validator
