#include "host/lv2/curve_ports.h"

#include <algorithm>
#include <cmath>

namespace kerrow::lv2 {

namespace {

constexpr float kEditorUnitVolts = 0.1f;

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
float yUnits(float volts) {
    return static_cast<float>((5.0 - static_cast<double>(volts)) * 10.0);
}
float xVolts(float units) {
    return static_cast<float>(static_cast<double>(units) / 10.0 - 5.0);
}
float yVolts(float units) {
    return static_cast<float>(5.0 - static_cast<double>(units) / 10.0);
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
    if (std::isnan(volts)) {
        return port.fallback;
    }
    return std::clamp(volts, port.minimum, port.maximum);
}

std::string curveText(const CurveVolts& volts) {
    Curve points{};
    points[0].x = 0.0f;
    points[10].x = 100.0f;
    for (std::size_t i = 0; i < kCurvePortCount; ++i) {
        const CurvePort& port = curvePorts()[i];
        CurvePoint& point = points[static_cast<std::size_t>(port.point)];
        (port.isX ? point.x : point.y) = port.isX ? xUnits(volts[i]) : yUnits(volts[i]);
    }
    return formatCurve(points);
}

CurveVolts curveVolts(std::string_view text) {
    Curve points{};
    parseCurve(points, defaultCurveText);
    parseCurve(points, text);
    CurveVolts volts{};
    for (std::size_t i = 0; i < kCurvePortCount; ++i) {
        const CurvePort& port = curvePorts()[i];
        const CurvePoint& point = points[static_cast<std::size_t>(port.point)];
        volts[i] = keepInRange(port, port.isX ? xVolts(point.x) : yVolts(point.y));
    }
    return volts;
}

} // namespace kerrow::lv2
