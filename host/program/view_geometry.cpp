/*
 * Turns two command-line texts, a view size and a mouse drag, into numbers. Both parsers cut the
 * text at its separators and hand each piece to one strict integer reader, so a stray character
 * anywhere spoils the whole text. Limits are checked after reading, and a bad text throws instead
 * of returning a half-filled result.
 */
#include "host/program/view_geometry.h"

#include "host/program/program_error.h"

#include <charconv>
#include <string_view>

namespace kerrow::program {

namespace {

// The whole of `text` as one integer, or false.
bool readInteger(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign but no leading space or plus, and reports overflow as an
    // error. For "12px" it stops at the p, short of end, and the text is refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end && !text.empty();
}

// `text` split at the first `separator` into two integers.
bool readPair(std::string_view text, char separator, int32_t& first, int32_t& second) {
    const size_t at = text.find(separator);
    return at != std::string_view::npos && readInteger(text.substr(0, at), first) &&
           readInteger(text.substr(at + 1), second);
}

} // namespace

ViewGeometry parseViewGeometry(const std::string& text) {
    ViewGeometry size;
    if (!readPair(text, 'x', size.width, size.height) || size.width < 1 || size.height < 1 ||
        size.width > kMaxViewSide || size.height > kMaxViewSide) {
        throw UsageError("bad --size '" + text + "': expected WxH, each from 1 to " +
                         std::to_string(kMaxViewSide));
    }
    return size;
}

Drag parseDrag(const std::string& text) {
    Drag drag;
    const std::string_view all(text);
    const size_t first = all.find(':');
    const size_t second = first == std::string_view::npos ? first : all.find(':', first + 1);
    // In "1,2:30,40:5" the colons are at 3 and 9, so this takes 5 characters from 4, "30,40".
    // Without a second colon the length is huge and substr clamps it to the end.
    const std::string_view to = first == std::string_view::npos
                                    ? std::string_view{}
                                    : all.substr(first + 1, second - first - 1);
    bool good = first != std::string_view::npos &&
                readPair(all.substr(0, first), ',', drag.x0, drag.y0) &&
                readPair(to, ',', drag.x1, drag.y1);
    // Without a second colon, steps keeps its default of 1.
    if (good && second != std::string_view::npos) {
        good = readInteger(all.substr(second + 1), drag.steps) && drag.steps >= 1 &&
               drag.steps <= kMaxDragSteps;
    }
    if (!good) {
        throw UsageError("bad --drag '" + text + "': expected X0,Y0:X1,Y1 or X0,Y0:X1,Y1:STEPS " +
                         "in view pixels, with STEPS from 1 to " + std::to_string(kMaxDragSteps));
    }
    return drag;
}

} // namespace kerrow::program
