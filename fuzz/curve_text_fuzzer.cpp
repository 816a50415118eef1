// Any bytes as curve text. Reading never fails; and what the writer writes reads back to
// points that the writer writes again as the same text: one trip rounds to tenths of a
// volt, every later trip changes no point.

#include "shaper/curve_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool samePoints(const kerrow::Curve& a, const kerrow::Curve& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared as values: 0 and -0 are one point.
        if (!(a[i].x == b[i].x && a[i].y == b[i].y)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kerrow::Curve points{};
    kerrow::parseCurve(points, text);

    kerrow::Curve once{};
    kerrow::parseCurve(once, kerrow::formatCurve(points));
    kerrow::Curve twice{};
    kerrow::parseCurve(twice, kerrow::formatCurve(once));
    if (!samePoints(once, twice)) {
        std::abort();
    }
    // The text written carries every point: nothing is left to a reader's fallback.
    kerrow::Curve fromOther;
    fromOther.fill(kerrow::CurvePoint(-1.0f, -1.0f));
    kerrow::parseCurve(fromOther, kerrow::formatCurve(once));
    if (!samePoints(fromOther, twice)) {
        std::abort();
    }
    return 0;
}
