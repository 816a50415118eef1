/*
 * Makes curve texts for feeding to a module, from well-formed to hopeless, with all chance drawn
 * from the caller's Rng. soundCurveText is the base: the damaged, odd-byte and enormous kinds
 * start from it or from filler and then edit, sprinkle or repeat. Only its result is sure to be a
 * proper curve.
 */
#include "host/validator/probes/curve_texts.h"

#include <algorithm>
#include <vector>

namespace kerrow::validator {

namespace {

// A whole number of tenths of a volt as the curve writer writes it ("-0.3", "5.0").
std::string tenths(int32_t count) {
    // The sign is written separately because it would be lost in the division: -3 / 10 is 0, yet
    // the text must be "-0.3".
    const int32_t magnitude = count < 0 ? -count : count;
    return (count < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

std::string group(const std::string& x, const std::string& y) {
    return "(" + x + "," + y + ")";
}

std::string printableFiller(Rng& rng, size_t length) {
    static const char kAlphabet[] = "(),.-+e0123456789 E\t";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // The size less one leaves out the literal's terminating zero.
        text += kAlphabet[rng.below(sizeof kAlphabet - 1)];
    }
    return text;
}

} // namespace

std::string soundCurveText(Rng& rng) {
    // Counted in tenths of a volt: both ends are fixed at -5.0 and 5.0, and nine distinct values
    // between them are added. Duplicates are drawn again, so after sorting the inputs rise
    // strictly.
    std::vector<int32_t> inputs{-50, 50};
    while (inputs.size() < 11) {
        const int32_t x = rng.range(-49, 49);
        if (std::find(inputs.begin(), inputs.end(), x) == inputs.end()) {
            inputs.push_back(x);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::string text;
    for (int32_t x : inputs) {
        text += group(tenths(x), tenths(rng.range(-50, 50)));
    }
    return text;
}

// Makes one to six edits, stopping early if one empties the text, as there is then no position
// left to pick. An edit may change nothing, such as "(" replaced by "(", so the result can still
// be a sound curve.
std::string damagedCurveText(Rng& rng) {
    std::string text = soundCurveText(rng);
    const int edits = 1 + static_cast<int>(rng.below(6));
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = rng.below(static_cast<uint32_t>(text.size()));
        switch (rng.below(5)) {
        case 0:
            text.erase(at, 1 + rng.below(8));
            break;
        case 1:
            text.insert(at, printableFiller(rng, 1 + rng.below(4)));
            break;
        case 2:
            text.resize(at);
            break;
        case 3:
            // Repeats a piece of up to 30 characters from halfway before the insertion point: at
            // 20, the copy starts at 10.
            text.insert(at, text.substr(at / 2, 1 + rng.below(30)));
            break;
        default:
            text[at] = "(),.-e"[rng.below(6)];
            break;
        }
    }
    return text;
}

std::string oddByteText(Rng& rng) {
    // The extra bytes are inserted, not written over, so the base text survives around them in its
    // order.
    std::string text = rng.chance(0.5) ? soundCurveText(rng) : printableFiller(rng, 200);
    const int sprinkles = 1 + static_cast<int>(rng.below(40));
    for (int i = 0; i < sprinkles; ++i) {
        // Bytes 1..31, 127 and 128..255: everything but the terminating zero.
        const uint32_t pick = rng.below(32 + 128);
        const char byte = static_cast<char>(pick < 31 ? 1 + pick : (pick == 31 ? 127 : 97 + pick));
        text.insert(rng.below(static_cast<uint32_t>(text.size() + 1)), 1, byte);
    }
    return text;
}

// The base size is a whole number of MiB, from 1 up to level but at most 4: level 3 gives 1, 2 or
// 3. Level must be at least 1 for the draw to have a range.
std::string enormousText(Rng& rng, int level) {
    const size_t size =
        (size_t{1} << 20) * (1 + rng.below(static_cast<uint32_t>(std::min(level, 4))));
    switch (rng.below(6)) {
    case 0: { // a sound text over and over
        const std::string one = soundCurveText(rng);
        std::string text;
        // Whole copies only, so the text may run past the size by less than one copy.
        while (text.size() < size) {
            text += one;
        }
        return text;
    }
    case 1: // one number of a megabyte of digits
        return "(" + std::string(size, '7') + "," + std::string(64, '1') + ")" +
               soundCurveText(rng);
    case 2: // opening parentheses and commas without end
        return std::string(size / 2, '(') + std::string(size / 2, ',') + ")";
    case 3: // no closing parenthesis anywhere
        return printableFiller(rng, 64) + std::string(size, '(');
    case 4: // a megabyte of white space inside a group
        return "(" + std::string(size, ' ') + "1," + std::string(size / 4, '\t') + "2)";
    default: // printable noise
        return printableFiller(rng, size);
    }
}

std::string oddNumberText(Rng& rng) {
    // Built once and kept. The entries go past the ranges of float, double and a 32-bit exponent,
    // or break the grammar of a number.
    static const std::vector<std::string> numbers{
        "1e999",
        "-1e999",
        "1e-999",
        "-0",
        "0x1p3",
        "nan",
        "inf",
        "-inf",
        "infinity",
        "1e38",
        "3.4028235e38",
        "1e-45",
        "4.9e-324",
        "9999999999999999999999",
        "-.5",
        "5.",
        ".",
        "e5",
        "1e",
        "1e+",
        "--1",
        "+-2",
        "1.2.3",
        "0.000000000000000000000000000000001",
        std::string(400, '9'),
        "0." + std::string(400, '0') + "1",
        "1e2147483648",
        "1e-2147483649",
        "1E1",
        "  \t\n4.5",
    };
    std::string text;
    const int groups = 1 + static_cast<int>(rng.below(14));
    for (int i = 0; i < groups; ++i) {
        // The brackets and comma stay correct, so a reader gets as far as the numbers. Inputs are
        // picked independently and need not rise.
        text += group(rng.pick(numbers), rng.pick(numbers));
    }
    return text;
}

} // namespace kerrow::validator
