// The curve text as both halves read and write it.
#include "shaper/curve_text.h"

#include "comma_locale.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace kerrow {
namespace {

// A curve no text case produces by accident, so untouched points show.
Curve marked() {
    Curve points;
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = CurvePoint(-1000.0f - static_cast<float>(i), 2000.0f + static_cast<float>(i));
    }
    return points;
}

Curve defaultPoints() {
    Curve points;
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] =
            CurvePoint(10.0f * static_cast<float>(i), 100.0f - 10.0f * static_cast<float>(i));
    }
    return points;
}

void expectPoints(const Curve& actual, const Curve& expected, const std::string& text) {
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "'" << text << "' point " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "'" << text << "' point " << i;
    }
}

TEST(CurvePoint, DefaultIsOriginAndConstructorTakesXThenY) {
    const CurvePoint origin;
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    const CurvePoint p(1.5f, -2.5f);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.5f);
}

TEST(ParseCurve, EmptyTextBringsInTheDefaultCurve) {
    Curve points = marked();
    parseCurve(points, "");
    expectPoints(points, defaultPoints(), "");
}

TEST(ParseCurve, DefaultTextRoundTripsCharacterForCharacter) {
    Curve points = marked();
    parseCurve(points, defaultCurveText);
    expectPoints(points, defaultPoints(), defaultCurveText);
    EXPECT_EQ(formatCurve(points), defaultCurveText);
}

TEST(ParseCurve, DamagedAndPartialTexts) {
    struct Case {
        std::string text;
        std::vector<CurvePoint> set; // points 0.. that the text sets; the rest stay marked
    };
    const std::vector<Case> cases = {
        {"abc", {}},
        {")(1,1)", {}},
        {"(1.5,-2)", {{65.0f, 70.0f}}},
        {"(1,2)(3,4", {{60.0f, 30.0f}}},
        {"(1,2))(3,4)", {{60.0f, 30.0f}}},
        {"( 1 , 2 )", {{60.0f, 30.0f}}},
        {"(a,b)", {{50.0f, 50.0f}}},
        {"(2.5e-1,1)", {{52.5f, 40.0f}}},
        {"(7,0)", {{120.0f, 50.0f}}},
        {"(1)(2,3)", {{60.0f, 20.0f}, {70.0f, 20.0f}}},
        // Text between groups without a ")" is skipped; a "," before the "(" reads to the end.
        {"junk(1,1) more (2,2)", {{60.0f, 40.0f}, {70.0f, 30.0f}}},
        {",5(1)", {{60.0f, 0.0f}}},
        {"(1,2)", {{60.0f, 30.0f}}},
        {"(inf,nan)(0x10,1)", {{50.0f, 50.0f}, {50.0f, 40.0f}}},
    };
    for (const Case& c : cases) {
        Curve expected = marked();
        for (size_t i = 0; i < c.set.size(); ++i) {
            expected[i] = c.set[i];
        }
        Curve points = marked();
        parseCurve(points, c.text);
        expectPoints(points, expected, c.text);
    }
}

TEST(ParseCurve, OnlyTheFirstElevenGroupsAreStored) {
    std::string text;
    for (int i = 0; i < 14; ++i) {
        text += "(" + std::to_string(i - 5) + ",0)";
    }
    Curve points = marked();
    parseCurve(points, text);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, 10.0f * static_cast<float>(i)) << i;
        EXPECT_EQ(points[i].y, 50.0f) << i;
    }
}

TEST(ParseCurve, MegabytesOfTextReadTheSameAsTheirStart) {
    // Long pieces: a number of a million digits, and a group without a comma whose x piece
    // then runs to the end of the text.
    const std::string digits(1 << 20, '0');
    Curve points = marked();
    parseCurve(points, "(" + digits + "1," + digits + ".5)" + std::string(1 << 20, ' ') + "(2,");
    EXPECT_EQ(points[0].x, 60.0f);
    EXPECT_EQ(points[0].y, 45.0f);
    EXPECT_EQ(points[1].x, marked()[1].x);

    std::string noComma;
    for (int i = 0; i < 100000; ++i) {
        noComma += "(3)";
    }
    points = marked();
    parseCurve(points, noComma);
    for (const CurvePoint& p : points) {
        EXPECT_EQ(p.x, 80.0f);
        EXPECT_EQ(p.y, 50.0f); // the y piece is "(3": no number
    }
}

TEST(ParseVolts, ReadsTheDecimalPrefixStrtodWouldTake) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float volts;
    };
    const std::vector<Case> cases = {
        {"1", 1.0f},
        {" \t\n\v\f\r-2.5x", -2.5f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"1e-x", 1.0f},
        {"1.e5", 1e5f},
        {".5", 0.5f},
        {"+.5e+2", 50.0f},
        {"5.", 5.0f},
        {"2.5E-1", 0.25f},
        {"-", 0.0f},
        {".", 0.0f},
        {"+-1", 0.0f},
        {"e5", 0.0f},
        {"", 0.0f},
        {"0x10", 0.0f},
        {"inf", 0.0f},
        {"-infinity", 0.0f},
        {"nan", 0.0f},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0f},
        {"1e39", inf},
        {"0.1", 0.1f},
        {"3.4028235e38", 3.4028235e38f},
        // Rounded to double first, then to float: straight to float would give 1.0000001f.
        {"1.00000005960464477539062500001", 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseVolts(c.text), c.volts) << "'" << c.text << "'";
    }
    EXPECT_TRUE(std::signbit(parseVolts("-0.0")));
    EXPECT_EQ(parseVolts("10" + std::string(400, '0') + "e-401"), 1.0f);
    EXPECT_EQ(parseVolts("0." + std::string(400, '0') + "1e400"), 0.1f);
}

// Random texts over the characters of decimal numbers, read as the C runtime's strtod reads
// them in the classic locale (the process runs in it here).
TEST(ParseVolts, AgreesWithStrtodOnRandomDecimalTexts) {
    const char alphabet[] = "0123456789.eE+- \t,)";
    uint32_t seed = 20240601;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        seed = seed * 1664525u + 1013904223u;
        const int length = static_cast<int>(seed >> 28);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        char* end = nullptr;
        auto expected = static_cast<float>(std::strtod(text.c_str(), &end));
        if (end == text.c_str()) {
            expected = 0.0f; // no number; some runtimes answer -0 after a lone sign
        }
        const float actual = parseVolts(text);
        ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << "'" << text << "'";
    }
}

// Sets the rounding mode of both floating-point units, as a host may have it.
void setRounding(int mode) {
    std::fesetround(mode);
    const unsigned bits = mode == FE_DOWNWARD     ? 0x2000u
                          : mode == FE_UPWARD     ? 0x4000u
                          : mode == FE_TOWARDZERO ? 0x6000u
                                                  : 0u;
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | bits);
}

// Eleven groups of twenty-digit numbers: every conversion on the way rounds.
std::string manyDigitsText() {
    std::string text;
    uint32_t seed = 777;
    auto digits = [&seed] {
        std::string number = (seed & 1) != 0 ? "-" : "";
        seed = seed * 1664525u + 1013904223u;
        number += std::to_string(seed % 5) + ".";
        for (int i = 0; i < 20; ++i) {
            seed = seed * 1664525u + 1013904223u;
            number += static_cast<char>('0' + (seed >> 24) % 10);
        }
        return number;
    };
    for (int k = 0; k < 11; ++k) {
        text += "(" + digits() + "," + digits() + ")";
    }
    return text;
}

TEST(ParseCurve, ReadsToTheNearestFloatWhateverTheCallersRoundingMode) {
    const std::string text = manyDigitsText();
    Curve nearest = marked();
    parseCurve(nearest, text);
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        setRounding(mode);
        const unsigned sseBefore = _mm_getcsr() & 0x6000u;
        Curve points = marked();
        parseCurve(points, text);
        const float volts = parseVolts("0.1000000000000000055511151231257827");
        const unsigned sseAfter = _mm_getcsr() & 0x6000u;
        const int after = std::fegetround();
        setRounding(FE_TONEAREST);
        EXPECT_EQ(after, mode) << "the caller's mode is put back";
        EXPECT_EQ(sseAfter, sseBefore) << mode;
        expectPoints(points, nearest, "mode " + std::to_string(mode));
        EXPECT_EQ(volts, 0.1f) << mode;
    }
}

TEST(FormatCurve, OneDecimalCorrectlyRoundedWithSign) {
    Curve points = defaultPoints();
    points[0] = CurvePoint(52.4f, 50.0f);     // 0.24 V and 0 V
    points[1] = CurvePoint(49.6f, 50.4f);     // -0.04 V and -0.04 V keep their sign
    points[2] = CurvePoint(150.0f, -1000.0f); // beyond +-5 V, no clamping
    const std::string text = formatCurve(points);
    const std::string unchanged = std::string(defaultCurveText).substr(33);
    EXPECT_EQ(text, "(0.2,0.0)(-0.0,-0.0)(10.0,105.0)" + unchanged);
    Curve reread = marked();
    parseCurve(reread, text);
    EXPECT_EQ(reread[0].x, 52.0f); // written and read back rounds to whole editor units
}

TEST(CurveText, CommaDecimalLocaleChangesNothing) {
    const testing::CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    }
    Curve points = marked();
    parseCurve(points, "(1.5,-2.5)");
    EXPECT_EQ(points[0].x, 65.0f);
    EXPECT_EQ(points[0].y, 75.0f);
    parseCurve(points, defaultCurveText);
    EXPECT_EQ(formatCurve(points), defaultCurveText);
    points[0] = CurvePoint(52.4f, 50.0f);
    EXPECT_EQ(formatCurve(points).substr(0, 9), "(0.2,0.0)");
}

} // namespace
} // namespace kerrow
