// Any 32-bit patterns through the lookup, the one-sample reference and the fast block
// routine alike, with a table from the same bytes: the two agree bit for bit, and a result
// lies within the entries it interpolates whenever they are finite.

#include "shaper/round_downward.h"
#include "shaper/shape_block.h"
#include "shaper/transfer_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t bitsOf(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first bytes choose the table: a sound ramp, or entries made of the bytes themselves.
    std::array<float, kerrow::kTableEntries> table{};
    const bool rawTable = size > 0 && (data[0] & 1) != 0;
    size_t at = size > 0 ? 1 : 0;
    for (int i = 0; i < kerrow::kTableEntries; ++i) {
        if (rawTable && at + 4 <= size) {
            std::memcpy(&table[static_cast<size_t>(i)], data + at, 4);
            at += 4;
        } else {
            table[static_cast<size_t>(i)] = static_cast<float>(i) / kerrow::kTableLastEntry - 0.5f;
        }
    }
    std::vector<float> input((size - std::min(size, at)) / 4);
    if (!input.empty()) {
        std::memcpy(input.data(), data + at, input.size() * 4);
    }
    std::vector<float> fast(input.size());
    std::vector<float> plain(input.size());
    {
        const kerrow::RoundDownward downward;
        kerrow::shapeBlock(table.data(), input.data(), fast.data(),
                           static_cast<int32_t>(input.size()));
        for (size_t i = 0; i < input.size(); ++i) {
            plain[i] = kerrow::lookupTable(table.data(), input[i]);
        }
    }
    for (size_t i = 0; i < input.size(); ++i) {
        if (bitsOf(fast[i]) != bitsOf(plain[i])) {
            std::abort();
        }
        constexpr int kLast = kerrow::kTableLastEntry;
        const double p = (static_cast<double>(input[i]) + 0.5) * kLast;
        const int cell = !(p >= 0.0) ? 0 : (p >= kLast ? kLast : static_cast<int>(std::floor(p)));
        const int first = std::max(cell - 1, 0);
        const int last = std::min(cell + 2, kLast);
        double low = HUGE_VAL;
        double high = -HUGE_VAL;
        bool finite = true;
        for (int e = first; e <= last; ++e) {
            const float entry = table[static_cast<size_t>(e)];
            finite = finite && std::isfinite(entry);
            low = std::min(low, static_cast<double>(entry));
            high = std::max(high, static_cast<double>(entry));
        }
        // Entries of very different sizes lose digits in the interpolation's difference:
        // the bound widens by that rounding, then by the float's own.
        const double slack = 4.0 * 0x1.0p-52 * std::max(std::fabs(low), std::fabs(high));
        const float lowest = std::nextafter(static_cast<float>(low - slack), -HUGE_VALF);
        const float highest = std::nextafter(static_cast<float>(high + slack), HUGE_VALF);
        if (finite && !(plain[i] >= lowest && plain[i] <= highest)) {
            std::abort();
        }
    }
    return 0;
}
