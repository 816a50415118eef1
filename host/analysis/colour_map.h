#pragma once
// A perceptual colour map for levels: lightness rises evenly in OKLab from near black to
// near white while the hue turns from violet through red and orange to yellow, so that equal
// steps in dB look equally far apart and the map still reads in grey.

#include <cstdint>

namespace kerrow::analysis {

// 0x00RRGGBB for `position` in 0..1 (clamped): 0 the lowest level, 1 the highest.
uint32_t levelColour(double position);

} // namespace kerrow::analysis
