// The crossfade stage over tables of its own: the step bound it promises, a change that comes
// while a blend runs, and the module's own output once the blend is over.
#include "host/chain/curve_crossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kerrow::chain {
namespace {

using Table = std::array<float, kCurveEntries>;

Table curve(double (*f)(double)) {
    Table table{};
    for (size_t i = 0; i < kCurveEntries; ++i) {
        table[i] = static_cast<float>(f(static_cast<double>(i) / 512.0 - 0.5));
    }
    return table;
}

std::vector<float> sine(size_t count) {
    std::vector<float> s(count);
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<float>(0.45 *
                                  std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 48.0));
    }
    return s;
}

double largestStep(const std::vector<float>& s) {
    double step = 0.0;
    for (size_t i = 1; i < s.size(); ++i) {
        step = std::max(step, std::fabs(static_cast<double>(s[i]) - s[i - 1]));
    }
    return step;
}

std::vector<float> through(const Table& table, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    std::ranges::transform(in, out.begin(), [&](float s) { return readTable(table.data(), s); });
    return out;
}

// Plays `in` through tables that change at the given samples, as a module rebuilding in place
// would, with the stage blending; changes fall on block starts of 16 samples.
std::vector<float> played(const std::vector<const Table*>& tables, const std::vector<size_t>& at,
                          const std::vector<float>& in, CurveCrossfade& fade) {
    std::vector<float> out(in.size());
    size_t current = 0;
    for (size_t start = 0; start < in.size(); start += 16) {
        if (current + 1 < tables.size() && start == at[current]) {
            fade.keep(tables[current]->data());
            ++current;
        }
        const std::span<const float> block(in.data() + start, 16);
        const std::span<float> shaped(out.data() + start, 16);
        std::ranges::transform(block, shaped.begin(),
                               [&](float s) { return readTable(tables[current]->data(), s); });
        fade.blend(block, shaped);
    }
    return out;
}

// A jump from the identity to a curve 0.3 higher, at a rising zero crossing.
TEST(CurveCrossfade, KeepsEveryStepWithinTheCurvesOwnPlusTheirDifferenceOverItsLength) {
    const Table identity = curve([](double s) { return s; });
    const Table lifted = curve([](double s) { return std::clamp(s + 0.3, -0.5, 0.5); });
    const std::vector<float> in = sine(48 * 16);
    const double own =
        std::max(largestStep(through(identity, in)), largestStep(through(lifted, in)));
    double difference = 0.0;
    for (const float s : in) {
        difference =
            std::max(difference, std::fabs(static_cast<double>(readTable(lifted.data(), s)) -
                                           readTable(identity.data(), s)));
    }
    for (const int32_t length : {1, 16, 48, 200}) {
        CurveCrossfade fade(length);
        const std::vector<float> out = played({&identity, &lifted}, {48 * 4}, in, fade);
        EXPECT_LE(largestStep(out), own + difference / length + 1e-6) << length;
        if (length == 1) {
            EXPECT_GT(largestStep(out), own + difference / 48) << "the jump is there unblended";
        }
        // Once blended, the module's samples pass untouched.
        const std::vector<float> after = through(lifted, in);
        EXPECT_TRUE(std::equal(out.begin() + 48 * 4 + length + 16, out.end(),
                               after.begin() + 48 * 4 + length + 16));
    }
}

// A second change in the middle of a blend starts from what is heard then, not from either curve.
TEST(CurveCrossfade, AChangeWhileBlendingStartsFromWhatIsHeard) {
    const Table low = curve([](double s) { return 0.5 * s - 0.2; });
    const Table high = curve([](double s) { return std::clamp(s + 0.3, -0.5, 0.5); });
    const Table folded = curve([](double s) { return 0.5 * std::sin(6.0 * s); });
    const std::vector<float> in = sine(48 * 16);
    double own = 0.0;
    double difference = 0.0;
    for (const Table* a : {&low, &high, &folded}) {
        own = std::max(own, largestStep(through(*a, in)));
        for (const Table* b : {&low, &high, &folded}) {
            for (const float s : in) {
                difference =
                    std::max(difference, std::fabs(static_cast<double>(readTable(a->data(), s)) -
                                                   readTable(b->data(), s)));
            }
        }
    }
    CurveCrossfade fade(64);
    const std::vector<float> out = played({&low, &high, &folded}, {96, 128}, in, fade);
    EXPECT_LE(largestStep(out), own + difference / 64 + 1e-6);
    EXPECT_FALSE(fade.fading());
    const std::vector<float> after = through(folded, in);
    EXPECT_TRUE(std::equal(out.begin() + 128 + 64, out.end(), after.begin() + 128 + 64));
}

} // namespace
} // namespace kerrow::chain
