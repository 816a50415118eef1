#pragma once
// Curve texts of every kind a host may hold on "shape": sound ones, damaged ones, ones with
// bytes a curve never holds, enormous ones, and numbers in forms the writer never uses.

#include "host/validator/check.h"

#include <string>

namespace kerrow::validator {

// Eleven points with rising inputs from -5 V to +5 V and outputs within +-5 V: a text that
// rewrites every entry of the table.
std::string soundCurveText(Rng& rng);
// A sound text after a few random edits.
std::string damagedCurveText(Rng& rng);
// Curve-like text sprinkled with bytes above 127 and control characters (never NUL).
std::string oddByteText(Rng& rng);
// Megabytes of text, in one of several shapes that stress a reader.
std::string enormousText(Rng& rng, int level);
// Groups whose numbers are huge, tiny, hexadecimal, spelled out or hundreds of digits long.
std::string oddNumberText(Rng& rng);

} // namespace kerrow::validator
