#include "shaper/curve_text.h"
#include <gtest/gtest.h>
TEST(CurveText, DefaultRoundTrip) { kerrow::Curve c; kerrow::parseCurve(c, ""); EXPECT_EQ(kerrow::formatCurve(c), kerrow::defaultCurveText); }
