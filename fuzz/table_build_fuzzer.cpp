// Any bytes as the text on "shape", read and sampled into a table between guard zones: only
// entries 0..512 are ever written, and every entry is finite when every point is.

#include "shaper/curve_text.h"
#include "shaper/table_build.h"
#include "shaper/transfer_table.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kGuard = 1024;
constexpr uint32_t kGuardBits = 0x7FC0DEADu;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::array<float, kGuard + kerrow::kTableEntries + kGuard> memory;
    for (float& f : memory) {
        std::memcpy(&f, &kGuardBits, sizeof f);
    }
    float* table = memory.data() + kGuard;
    for (int i = 0; i <= kerrow::kTableLastEntry; ++i) {
        table[i] = 0.0f;
    }

    kerrow::Curve points{};
    kerrow::parseCurve(points, std::string_view(reinterpret_cast<const char*>(data), size));
    kerrow::buildTableFromCurve(table, points);

    for (std::size_t i = 0; i < memory.size(); ++i) {
        const bool entry = i >= kGuard && i <= kGuard + kerrow::kTableLastEntry;
        uint32_t bits = 0;
        std::memcpy(&bits, &memory[i], sizeof bits);
        if (!entry && bits != kGuardBits) {
            std::abort(); // written outside entries 0..512
        }
    }
    bool finitePoints = true;
    for (const kerrow::CurvePoint& p : points) {
        finitePoints = finitePoints && std::isfinite(p.x) && std::isfinite(p.y);
    }
    for (int i = 0; finitePoints && i <= kerrow::kTableLastEntry; ++i) {
        if (!std::isfinite(table[i])) {
            std::abort();
        }
    }
    return 0;
}
