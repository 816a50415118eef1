/*
 * Reads a curve text strictly and works out the table it has to give. readWrittenCurve turns volts
 * into points on a scale where -5 V to 5 V spans 0 to 100, and prescribedTable draws straight
 * lines between them. Text in another form gives nullopt.
 */
#include "host/validator/probes/prescribed_curve.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kerrow::validator {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A plain decimal up to `stop`: optional "-", digits, optional "." and digits.
std::optional<float> readVolts(std::string_view& text, char stop) {
    const size_t end = text.find(stop);
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    const std::string_view number = text.substr(0, end);
    size_t at = number[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    // Letting through only digits and one point keeps out forms that from_chars would accept, such
    // as "1e5" or "nan".
    for (; at < number.size(); ++at) {
        if (isDigit(number[at])) {
            ++digits;
        } else if (number[at] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (digits == 0 || result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    text.remove_prefix(end + 1);
    return static_cast<float>(value);
}

} // namespace

std::optional<UnitCurve> readWrittenCurve(std::string_view text) {
    UnitCurve curve{};
    for (UnitPoint& point : curve) {
        if (text.empty() || text[0] != '(') {
            return std::nullopt;
        }
        text.remove_prefix(1);
        const std::optional<float> x = readVolts(text, ',');
        const std::optional<float> y = x ? readVolts(text, ')') : std::nullopt;
        if (!y) {
            return std::nullopt;
        }
        // An x of -5 V becomes 0 and 5 V becomes 100; y points down, so 5 V becomes 0 and -5 V
        // becomes 100.
        point.x = static_cast<float>((static_cast<double>(*x) + 5.0) * 10.0);
        point.y = static_cast<float>((5.0 - static_cast<double>(*y)) * 10.0);
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            return std::nullopt;
        }
    }
    // Text after the last point is refused, so the number of groups must match exactly.
    if (!text.empty()) {
        return std::nullopt;
    }
    return curve;
}

std::array<float, kTableWritten> prescribedTable(const UnitCurve& curve) {
    std::array<float, kTableWritten> table{};
    constexpr float kHundredth = 0.01f; // the interface takes 0.01 in single precision
    int32_t start = 0;
    for (int k = 1; k < kCurvePoints; ++k) {
        const double y0 = curve[k - 1].y;
        const double y1 = curve[k].y;
        const auto end = static_cast<float>(static_cast<double>(curve[k].x) * 512.0 *
                                            static_cast<double>(kHundredth));
        for (int32_t i = start; static_cast<float>(i) < end && i < kTableWritten; ++i) {
            // The loop condition keeps end above start, so the divisor is never zero.
            const double f = (static_cast<double>(i) - start) / (static_cast<double>(end) - start);
            const auto v = static_cast<float>(y0 + f * (y1 - y0));
            if (i >= 0) {
                // A y of 0, 50 or 100 gives 0.5, 0 or -0.5.
                table[static_cast<size_t>(i)] =
                    static_cast<float>((50.0 - static_cast<double>(v)) / 100.0);
            }
        }
        // Cut to a whole entry, so neighbours can share one: with end at 51.2 this segment fills
        // entry 51, and the next starts there and overwrites it with its own first y.
        start = static_cast<int32_t>(end);
    }
    const double e510 = table[510];
    const double e511 = table[511];
    // The last point at x = 100 ends at 512, which the loop excludes, so entry 512 continues the
    // line through the two before it.
    table[512] = static_cast<float>(e511 + e511 - e510);
    return table;
}

} // namespace kerrow::validator
