// The module's processing routine on the fast path, whatever rounding mode its caller runs in.
#include "fast_path_cases.h"
#include "tests/shaper/hosted_shaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <xmmintrin.h>

namespace kerrow::testing {
namespace {

// The reference's bits in every caller's mode, and the caller's control word back as it was,
// flush-to-zero and denormals-are-zero off and on, with the exception flags the caller had
// and with none (which the call's conversions would raise).
TEST(FastPathProcessing, GivesTheReferenceBitsAndRestoresTheCallersMode) {
    HostedShaper m;
    m.host.start();
    m.host.setPinText(Module::kShapePin, "(-5,-5)(-4,3)(-3,0)(-2,0)(-1,-1)(0,0)(1,1)(2,2)(3,3)"
                                         "(4,-4.5)(5,5)");
    const std::vector<float> in = randomInputs(23, 1000);
    std::copy(in.begin(), in.end(), m.host.buffer(Module::kSignalInPin, in.size()).begin());
    m.host.buffer(Module::kSignalOutPin, in.size());
    const float* entries = m.table().entries();
    const Table table(entries, entries + kTableEntries);
    const unsigned original = _mm_getcsr();
    constexpr unsigned kFlags = 0x003Fu;
    for (unsigned denormals : {0x0000u, 0x8040u}) {
        for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
            for (bool clearFlags : {false, true}) {
                _mm_setcsr((original & ~0x8040u) | denormals);
                ASSERT_EQ(std::fesetround(mode), 0);
                if (clearFlags) {
                    _mm_setcsr(_mm_getcsr() & ~kFlags);
                }
                const unsigned csr = _mm_getcsr();
                std::vector<float> expected(in.size());
                {
                    const RoundDownward downward;
                    shapeBlockPlain(table.data(), in.data(), expected.data(),
                                    static_cast<int32_t>(in.size()));
                }
                // In one call, and in calls as short as a host's that calls sample by sample.
                for (int32_t call : {1000, 7, 1}) {
                    std::vector<float>& out = m.host.buffer(Module::kSignalOutPin, in.size());
                    std::fill(out.begin(), out.end(), 0.0f);
                    for (int32_t at = 0; at < static_cast<int32_t>(in.size()); at += call) {
                        m.host.process(at, std::min(call, static_cast<int32_t>(in.size()) - at));
                    }
                    EXPECT_EQ(_mm_getcsr(), csr);
                    EXPECT_EQ(
                        firstDifference(in, m.host.pin(Module::kSignalOutPin).samples, expected),
                        "")
                        << "mode " << mode << ", denormal bits " << denormals << ", calls of "
                        << call;
                }
                _mm_setcsr(original);
            }
        }
    }
}

} // namespace
} // namespace kerrow::testing
