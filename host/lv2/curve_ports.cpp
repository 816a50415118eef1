/*
 * Builds the table of curve ports and converts the curve between port volts and the editor's text.
 * The table is made on first use, and both directions walk it in port order, so entry i of a volts
 * array belongs to row i. Writing turns volts into editor units, 0 to 100 with y growing
 * downwards, and formats them. Reading parses the text over the default curve, turns units back
 * into volts and clamps them, with coordinates that are not a number falling back to the port's
 * default.
 */
#include "host/lv2/curve_ports.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kerrow::lv2 {

namespace {

constexpr float kEditorUnitVolts = 0.1f;

// The end points yield only a y, the inner points an x and then a y, so n ends at 20. Point 3 puts
// its x in row 5, port 7, with range -4.7 to 4.3 V and default -2 V; its y follows in port 8.
std::array<CurvePort, kCurvePortCount> makePorts() {
    std::array<CurvePort, kCurvePortCount> ports{};
    std::size_t n = 0;
    for (int point = 0; point <= 10; ++point) {
        const float identity = static_cast<float>(point - 5);
        if (point > 0 && point < 10) {
            ports[n] = {static_cast<uint32_t>(kFirstCurvePort + n),
                        point,
                        true,
                        -5.0f + kEditorUnitVolts * static_cast<float>(point),
                        5.0f - kEditorUnitVolts * static_cast<float>(10 - point),
                        identity};
            ++n;
        }
        ports[n] = {
            static_cast<uint32_t>(kFirstCurvePort + n), point, false, -5.0f, 5.0f, identity};
        ++n;
    }
    return ports;
}

// Editor units from volts and back, as the curve text defines them.
float xUnits(float volts) {
    return static_cast<float>((static_cast<double>(volts) + 5.0) * 10.0);
}
// 5 V is 0 and -5 V is 100, so -2 V gives 30 as an x but 70 as a y.
float yUnits(float volts) {
    return static_cast<float>((5.0 - static_cast<double>(volts)) * 10.0);
}
float xVolts(float units) {
    return static_cast<float>(static_cast<double>(units) / 10.0 - 5.0);
}
float yVolts(float units) {
    return static_cast<float>(5.0 - static_cast<double>(units) / 10.0);
}

bool isNaNAt(std::string_view text, std::size_t at) {
    // `at` must not lie past the text's end, or this unsigned difference wraps.
    if (text.size() - at < 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != "nan"[i]) {
            return false;
        }
    }
    // Only where a coordinate starts: after "(", "," or ")" (or the text's start), a sign
    // and white space.
    std::size_t before = at;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' ||
                          text[before - 1] == '+' || text[before - 1] == '-')) {
        --before;
    }
    return before == 0 || text[before - 1] == '(' || text[before - 1] == ',' ||
           text[before - 1] == ')';
}

// The text with every "nan" that starts a coordinate spelt `number`.
std::string withNaNAs(std::string_view text, std::string_view number) {
    std::string spelt;
    for (std::size_t at = 0; at < text.size();) {
        // The test looks back into the original text, so earlier replacements cannot sway it. A
        // sign before the "nan" stays, which gives -0 and -1.
        if (isNaNAt(text, at)) {
            spelt += number;
            at += 3;
        } else {
            spelt += text[at++];
        }
    }
    return spelt;
}

Curve pointsOf(std::string_view text) {
    Curve points{};
    parseCurve(points, defaultCurveText);
    parseCurve(points, text);
    return points;
}

} // namespace

const std::array<CurvePort, kCurvePortCount>& curvePorts() {
    static const std::array<CurvePort, kCurvePortCount> ports = makePorts();
    return ports;
}

CurveVolts defaultVolts() {
    CurveVolts volts{};
    for (std::size_t i = 0; i < kCurvePortCount; ++i) {
        volts[i] = curvePorts()[i].fallback;
    }
    return volts;
}

float keepInRange(const CurvePort& port, float volts) {
    // clamp would hand a NaN straight back, so it is caught first; infinities end at the range's
    // limits.
    if (std::isnan(volts)) {
        return port.fallback;
    }
    return std::clamp(volts, port.minimum, port.maximum);
}

std::string curveText(const CurveVolts& volts) {
    std::string text;
    writeCurveText(volts, text);
    return text;
}

void writeCurveText(const CurveVolts& volts, std::string& text) {
    Curve points{};
    // The end points' x have no ports, so the loop cannot fill them.
    points[0].x = 0.0f;
    points[10].x = 100.0f;
    for (std::size_t i = 0; i < kCurvePortCount; ++i) {
        const CurvePort& port = curvePorts()[i];
        CurvePoint& point = points[static_cast<std::size_t>(port.point)];
        (port.isX ? point.x : point.y) = port.isX ? xUnits(volts[i]) : yUnits(volts[i]);
    }
    formatCurve(points, text);
}

CurveVolts curveVolts(std::string_view text) {
    // The module reads "nan" as 0 V; read twice with it spelt as two numbers, a coordinate
    // that comes out different is one the text left not a number.
    const Curve points = pointsOf(withNaNAs(text, "0"));
    const Curve other = pointsOf(withNaNAs(text, "1"));
    CurveVolts volts{};
    for (std::size_t i = 0; i < kCurvePortCount; ++i) {
        const CurvePort& port = curvePorts()[i];
        const auto at = static_cast<std::size_t>(port.point);
        const float units = port.isX ? points[at].x : points[at].y;
        const float otherUnits = port.isX ? other[at].x : other[at].y;
        // A "nan" reads as 0 and then as 1, so the default is taken; an x of 30 reads the same
        // twice and gives -2 V.
        volts[i] = units != otherUnits
                       ? port.fallback
                       : keepInRange(port, port.isX ? xVolts(units) : yVolts(units));
    }
    return volts;
}

} // namespace kerrow::lv2
