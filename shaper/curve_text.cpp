#include "shaper/curve_text.h"

#include "shaper/round_nearest.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace kerrow {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The extent of a decimal number as strtod would take it, and enough about its digits to
// tell an overflow from an underflow when the conversion cannot represent it.
struct DecimalPrefix {
    std::size_t begin = 0; // first character after the sign
    std::size_t end = 0;   // one past the last character taken; 0 means no number
    bool negative = false;
    int64_t magnitude = 0; // decimal exponent of the leading nonzero digit, saturated
};

constexpr int64_t kSaturated = int64_t{1} << 40;

int64_t saturatedAdd(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    return sum > kSaturated ? kSaturated : (sum < -kSaturated ? -kSaturated : sum);
}

DecimalPrefix scanDecimal(std::string_view text) {
    DecimalPrefix number;
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        number.negative = text[at] == '-';
        ++at;
    }
    number.begin = at;

    bool anyDigit = false;
    bool seenNonzero = false;
    int64_t integerDigits = 0; // digits before the point, from the first nonzero one
    int64_t leadingFractionZeros = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        anyDigit = true;
        seenNonzero = seenNonzero || text[at] != '0';
        integerDigits += seenNonzero ? 1 : 0;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            anyDigit = true;
            if (!seenNonzero && text[at] == '0') {
                ++leadingFractionZeros;
            }
            seenNonzero = seenNonzero || text[at] != '0';
        }
    }
    if (!anyDigit) {
        return DecimalPrefix{};
    }
    number.end = at;

    int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        bool negativeExponent = false;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            negativeExponent = text[e] == '-';
            ++e;
        }
        if (e < text.size() && isDigit(text[e])) {
            for (; e < text.size() && isDigit(text[e]); ++e) {
                exponent = saturatedAdd(exponent * 10 > kSaturated ? kSaturated : exponent * 10,
                                        text[e] - '0');
            }
            exponent = negativeExponent ? -exponent : exponent;
            number.end = e;
        }
    }
    number.magnitude =
        saturatedAdd(exponent, integerDigits > 0 ? integerDigits : -leadingFractionZeros);
    return number;
}

float readVolts(std::string_view text) {
    const DecimalPrefix number = scanDecimal(text);
    if (number.end == 0) {
        return 0.0f;
    }
    // from_chars takes no "+" and is locale-free and correctly rounded, as strtod is.
    const char* first = text.data() + number.begin;
    const char* last = text.data() + number.end;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // What strtod gives: HUGE_VAL on overflow; on underflow a value far below float's range.
        value = number.magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (number.negative) {
        value = -value;
    }
    return static_cast<float>(value);
}

} // namespace

float parseVolts(std::string_view text) {
    const RoundToNearest nearest;
    return readVolts(text);
}

void parseCurve(Curve& points, std::string_view text) {
    // The host may call in any rounding mode; the points must not depend on it.
    const RoundToNearest nearest;
    if (text.empty()) {
        parseCurve(points, defaultCurveText);
        return;
    }
    // Each group drops everything up to its first ")". After the eleventh point the rest of
    // the text can change nothing, so reading stops there.
    std::string_view rest = text;
    for (CurvePoint& point : points) {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos || close == 0) {
            return;
        }
        // Searched independently, so a damaged group still yields a point.
        const std::size_t open = rest.find('(');
        const std::size_t comma = rest.find(',');
        const std::size_t xBegin = open == std::string_view::npos ? 0 : open + 1;
        const std::size_t yBegin = comma == std::string_view::npos ? 0 : comma + 1;
        // A piece whose end comes before its start runs to the end of the text.
        const std::size_t xEnd =
            comma != std::string_view::npos && comma >= xBegin ? comma : rest.size();
        const std::size_t yEnd = close >= yBegin ? close : rest.size();

        const float voltsX = readVolts(rest.substr(xBegin, xEnd - xBegin));
        const float voltsY = readVolts(rest.substr(yBegin, yEnd - yBegin));
        point.x = static_cast<float>((static_cast<double>(voltsX) + 5.0) * 10.0);
        point.y = static_cast<float>((5.0 - static_cast<double>(voltsY)) * 10.0);

        rest.remove_prefix(close + 1);
        if (rest.empty()) {
            return;
        }
    }
}

namespace {

// "%3.1f", correctly rounded and locale-free; a one-decimal number never needs the padding.
void appendTenths(std::string& text, double value) {
    // Coordinates come from floats, so fixed notation stays far below this size.
    char digits[64];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    text.append(digits, result.ptr);
}

} // namespace

std::string formatCurve(const Curve& points) {
    std::string text;
    formatCurve(points, text);
    return text;
}

void formatCurve(const Curve& points, std::string& text) {
    text.clear();
    for (const CurvePoint& point : points) {
        text += '(';
        appendTenths(text, static_cast<double>(point.x) / 10.0 - 5.0);
        text += ',';
        appendTenths(text, 5.0 - static_cast<double>(point.y) / 10.0);
        text += ')';
    }
}

} // namespace kerrow
