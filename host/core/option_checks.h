#pragma once
// Checks for numbers and names on our programs' command lines. A number must be all number,
// finite and in its range, and the message says which of these it is not: a NaN or an
// infinity would pass a plain range test, since every comparison with NaN is false.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kerrow::host {

namespace detail {

inline std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The whole text as a number: strtod takes "nan", "inf" and hex, which a user may type.
inline bool readNumber(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

} // namespace detail

// A finite number from `low` to `high`, ends included.
inline CLI::Validator finiteIn(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            double value = 0.0;
            if (!detail::readNumber(text, value)) {
                return "'" + text + "' is not a number";
            }
            if (!std::isfinite(value)) {
                return "'" + text + "' is not a finite number";
            }
            if (value < low || value > high) {
                return text + " is out of range: it must be from " + detail::shortNumber(low) +
                       " to " + detail::shortNumber(high);
            }
            return {};
        },
        "FROM " + detail::shortNumber(low) + " TO " + detail::shortNumber(high));
}

// A finite number above zero, up to `high`.
inline CLI::Validator finitePositive(double high) {
    return CLI::Validator(
        [high](std::string& text) -> std::string {
            double value = 0.0;
            if (!detail::readNumber(text, value)) {
                return "'" + text + "' is not a number";
            }
            if (!std::isfinite(value)) {
                return "'" + text + "' is not a finite number";
            }
            if (value <= 0.0 || value > high) {
                return text + " is out of range: it must be above 0 and at most " +
                       detail::shortNumber(high);
            }
            return {};
        },
        "ABOVE 0 TO " + detail::shortNumber(high));
}

// A whole number from `low` to `high`, written in decimal digits.
inline CLI::Validator wholeIn(long long low, long long high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            long long value = 0;
            const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(begin, end, value);
            if (stop != end || begin == end || error == std::errc::invalid_argument) {
                double number = 0.0;
                return detail::readNumber(text, number) ? text + " is not a whole number"
                                                        : "'" + text + "' is not a number";
            }
            if (error == std::errc::result_out_of_range || value < low || value > high) {
                return text + " is out of range: it must be from " + std::to_string(low) + " to " +
                       std::to_string(high);
            }
            return {};
        },
        "FROM " + std::to_string(low) + " TO " + std::to_string(high));
}

// A whole number out of a few, such as the bit depths there are.
inline CLI::Validator wholeOneOf(std::vector<long long> allowed) {
    std::string list;
    for (const long long value : allowed) {
        list += (list.empty() ? "" : ", ") + std::to_string(value);
    }
    return CLI::Validator(
        [allowed, list](std::string& text) -> std::string {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (stop == end && error == std::errc{} &&
                std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
                return {};
            }
            return "'" + text + "' is not one of " + list;
        },
        "{" + list + "}");
}

// A file name: the empty name names no file.
inline CLI::Validator fileName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return text.empty() ? "an empty name names no file" : std::string();
        },
        "");
}

} // namespace kerrow::host
