// The antiderivative stage over tables the real module built: its average against a numerical
// integral of the table's curve, and its output against the module's own for a slow input.
#include "host/chain/antiderivative_curve.h"
#include "host/core/session.h"
#include "host/program/presets.h"
#include "tests/boundary/library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kerrow::chain {
namespace {

struct NamedCurve {
    std::string name;
    std::string text;
};

std::vector<NamedCurve> curves() {
    std::vector<NamedCurve> all;
    for (const program::Preset& preset : program::presets()) {
        all.push_back({std::string(preset.name), std::string(preset.text)});
    }
    // Points off the 1 V grid, so segments end between entries; and one beyond the range.
    all.push_back({"uneven", "(-5.0,2.0)(-4.3,-3.1)(-2.9,4.4)(-2.2,0.3)(-0.7,-4.9)(0.1,3.3)"
                             "(0.4,1.1)(1.9,-2.6)(3.3,4.8)(4.6,-1.2)(5.0,0.7)"});
    all.push_back({"steep", "(-5.0,-5.0)(-4.0,-5.0)(-3.0,-5.0)(-2.0,-5.0)(-1.0,-5.0)(-0.1,-5.0)"
                            "(0.1,5.0)(2.0,5.0)(3.0,5.0)(4.0,5.0)(5.0,5.0)"});
    return all;
}

// Entries 0..512 as the module built them from `text`.
std::vector<float> moduleTable(const std::string& text) {
    host::SharedTables tables;
    host::Session session(testing::libraryFile(), tables, {.handle = 1});
    session.setPinText(session.pinIndex("shape"), text);
    const float* entries = tables.find("QM wave shaper curve 1")->entries();
    return {entries, entries + kCurveEntries};
}

// The table's curve against the triangle of knots a <= b <= c with area 1, integrated by
// Simpson's rule between every pair of neighbouring break points (entries and knots), where
// the product is a quadratic.
double triangleAverage(const std::vector<float>& table, double a, double b, double c) {
    const auto curveAt = [&](double p) { // the table's straight lines, in double precision
        if (p <= 0.0 || p >= 512.0) {
            return static_cast<double>(table[p <= 0.0 ? 0 : 512]);
        }
        const auto i = static_cast<size_t>(p);
        return table[i] +
               (p - static_cast<double>(i)) * (static_cast<double>(table[i + 1]) - table[i]);
    };
    const auto weight = [&](double t) {
        if (t <= a || t >= c) {
            return 0.0;
        }
        return t <= b ? 2.0 * (t - a) / ((c - a) * (b - a)) : 2.0 * (c - t) / ((c - a) * (c - b));
    };
    std::vector<double> breaks{a, b, c};
    for (double k = std::ceil(a); k < c; k += 1.0) {
        breaks.push_back(k);
    }
    std::ranges::sort(breaks);
    double sum = 0.0;
    for (size_t i = 1; i < breaks.size(); ++i) {
        const double lo = breaks[i - 1];
        const double hi = breaks[i];
        if (hi > lo) {
            const double mid = (lo + hi) / 2.0;
            // Each end nudged inside, so the curve is read on this side of a break.
            const double e = (hi - lo) * 1e-9;
            sum += (hi - lo) / 6.0 *
                   (curveAt(lo + e) * weight(lo + e) + 4.0 * curveAt(mid) * weight(mid) +
                    curveAt(hi - e) * weight(hi - e));
        }
    }
    return sum;
}

// Three samples far enough apart to skip the fallbacks: the exact sums against the integral.
TEST(AntiderivativeCurve, AveragesTheModulesTableAsANumericalIntegralDoes) {
    std::mt19937 random(27);
    std::uniform_real_distribution<double> anywhere(-0.62, 0.62);
    std::uniform_real_distribution<double> nearby(-0.004, 0.004);
    for (const NamedCurve& named : curves()) {
        const std::vector<float> table = moduleTable(named.text);
        AntiderivativeCurve stage;
        stage.setTable(table.data());
        double worst = 0.0;
        for (int trial = 0; trial < 3000; ++trial) {
            // Jumps across the table, and small moves within or across one segment.
            const double centre = anywhere(random);
            const bool small = trial % 2 == 1;
            const float s0 = static_cast<float>(small ? centre + nearby(random) : anywhere(random));
            const float s1 = static_cast<float>(centre);
            const float s2 = static_cast<float>(small ? centre + nearby(random) : anywhere(random));
            double p[] = {tablePosition(s0), tablePosition(s1), tablePosition(s2)};
            if (std::fabs(p[2] - p[0]) < 1e-3 || std::fabs(p[1] - p[0]) < 1e-3 ||
                std::fabs(p[2] - p[1]) < 1e-3) {
                continue;
            }
            stage.reset();
            stage.next(s0);
            stage.next(s0);
            stage.next(s1);
            const double got = stage.next(s2);
            std::ranges::sort(p);
            worst = std::max(worst, std::fabs(got - triangleAverage(table, p[0], p[1], p[2])));
        }
        EXPECT_LT(worst, 1e-9) << named.name;
    }
}

// A 5 Hz sine over the whole range at 48 kHz: the stage gives the module's own samples, one
// late, to within h k + d m, with h the largest move of the input in table positions, k the
// largest change of slope between neighbouring entries, d the largest third of a second
// difference of positions and m the largest slope (both per position); plus the module's
// rounding down.
TEST(AntiderivativeCurve, FollowsTheModuleWhereTheInputMovesSlowly) {
    constexpr size_t kCount = 48000 / 5;
    std::vector<float> in(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        in[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 5.0 * static_cast<double>(i) / 48000.0));
    }
    double h = 0.0;
    double d = 0.0;
    for (size_t i = 2; i < kCount; ++i) {
        h = std::max(h, std::fabs(tablePosition(in[i]) - tablePosition(in[i - 1])));
        d = std::max(d, std::fabs(tablePosition(in[i]) - 2.0 * tablePosition(in[i - 1]) +
                                  tablePosition(in[i - 2])) /
                            3.0);
    }
    for (const NamedCurve& named : curves()) {
        host::SharedTables tables;
        host::Session session(testing::libraryFile(), tables, {.handle = 1});
        session.setPinText(session.pinIndex("shape"), named.text);
        const float* table = tables.find("QM wave shaper curve 1")->entries();
        double k = 0.0;
        double m = 0.0;
        for (size_t i = 0; i + 1 < kCurveEntries; ++i) {
            const double slope = static_cast<double>(table[i + 1]) - table[i];
            m = std::max(m, std::fabs(slope));
            if (i + 2 < kCurveEntries) {
                k = std::max(k,
                             std::fabs(static_cast<double>(table[i + 2]) - table[i + 1] - slope));
            }
        }
        std::vector<float> own(kCount);
        session.setInputStatus(PinStatus::Streaming);
        session.process(in, own);
        AntiderivativeCurve stage;
        stage.setTable(table);
        std::vector<float> smooth(kCount);
        stage.process(in, smooth);
        double worst = 0.0;
        for (size_t i = 1; i < kCount; ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(smooth[i]) - own[i - 1]));
        }
        EXPECT_LE(worst, h * k + d * m + 1e-6) << named.name;
        EXPECT_GT(h * k + d * m, 0.0);
    }
}

// Hostile samples: held to the table's ends as the module holds them, never NaN.
TEST(AntiderivativeCurve, HoldsInfinitiesAndNaNsAtTheTablesEnds) {
    const std::vector<float> table = moduleTable(std::string(program::presetNamed("fold").text));
    AntiderivativeCurve stage;
    stage.setTable(table.data());
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in{0.1f,  inf,    inf,           inf,           -inf,
                                -inf,  -inf,   std::nanf(""), std::nanf(""), std::nanf(""),
                                1e30f, -1e30f, 0.2f,          0.2f,          0.2f};
    std::vector<float> out(in.size());
    stage.process(in, out);
    for (const float y : out) {
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_LE(std::fabs(y), 0.5f);
    }
    EXPECT_FLOAT_EQ(out[3], table[512]);
    EXPECT_FLOAT_EQ(out[6], table[0]);
    EXPECT_FLOAT_EQ(out[9], table[0]);
    EXPECT_NEAR(out.back(), readTable(table.data(), 0.2f), 1e-7);
}

// A new table in the middle of a stream: from the next sample on, what a stage that had the
// new table all along gives, to within rounding.
TEST(AntiderivativeCurve, TakesANewTableInTheMiddleOfAStream) {
    const std::vector<float> fold = moduleTable(std::string(program::presetNamed("fold").text));
    const std::vector<float> soft =
        moduleTable(std::string(program::presetNamed("soft-clip").text));
    std::vector<float> in(400);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<float>(0.45 * std::sin(0.37 * static_cast<double>(i)));
    }
    AntiderivativeCurve changed;
    changed.setTable(fold.data());
    AntiderivativeCurve all;
    all.setTable(soft.data());
    for (size_t i = 0; i < in.size(); ++i) {
        if (i == 200) {
            changed.setTable(soft.data());
        }
        const double a = changed.next(in[i]);
        const double b = all.next(in[i]);
        if (i >= 200) {
            ASSERT_NEAR(a, b, 1e-12) << i;
        }
    }
}

// The stage works through blocks in pieces of its own (one at a time below a few samples):
// however a stream is cut, the same samples come out, bit for bit, evened out or not.
TEST(AntiderivativeCurve, GivesTheSameSamplesHoweverTheStreamIsCut) {
    const std::vector<float> table = moduleTable(std::string(program::presetNamed("fold").text));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    std::vector<float> in(3000);
    for (size_t i = 0; i < in.size(); ++i) {
        // A sweep, a held level (turning points throughout) and noise.
        const double t = static_cast<double>(i);
        in[i] = i < 1000   ? static_cast<float>(0.45 * std::sin(t * t * 3e-5))
                : i < 1500 ? 0.2f
                           : noise(random);
    }
    for (const bool evenOut : {false, true}) {
        AntiderivativeCurve whole(evenOut);
        whole.setTable(table.data());
        std::vector<float> expected(in.size());
        whole.process(in, expected);
        for (const size_t piece :
             {size_t{1}, size_t{7}, size_t{8}, size_t{127}, size_t{129}, size_t{300}}) {
            AntiderivativeCurve cut(evenOut);
            cut.setTable(table.data());
            std::vector<float> got(in.size());
            for (size_t done = 0; done < in.size(); done += piece) {
                const size_t n = std::min(piece, in.size() - done);
                cut.process({in.data() + done, n}, {got.data() + done, n});
            }
            EXPECT_EQ(got, expected) << "pieces of " << piece << (evenOut ? ", evened out" : "");
        }
    }
}

} // namespace
} // namespace kerrow::chain
