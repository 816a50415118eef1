#pragma once
// Samples a curve into the transfer table: straight lines between the points, each point's
// value landing on the entry at the whole part of its position.

#include "shaper/curve_text.h"

namespace kerrow {

// Rewrites entries 0 to 512 of table (kTableEntries floats); the guard entry is never
// written. Segments that run outside 0..512 (points beyond +-5 V) write only their part
// inside it, and every segment ends, whatever the points hold.
void buildTableFromCurve(float* table, const Curve& points);

} // namespace kerrow
