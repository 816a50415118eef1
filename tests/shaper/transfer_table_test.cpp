// The shared table as the module builds it from "shape", and the lookup through it.
#include "hosted_shaper.h"
#include "shaper/curve_text.h"
#include "shaper/round_downward.h"
#include "shaper/transfer_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kerrow::testing {
namespace {

constexpr float kSentinel = 123.25f;

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Starts the module, fills the host's table with a pattern, then writes `text` on "shape"
// (as a change even when it is the text already there).
struct TableBuild : HostedShaper {
    std::vector<float> before;

    explicit TableBuild(const std::string& text) {
        host.start();
        float* entries = table().entries();
        for (int i = 0; i < kTableEntries; ++i) {
            entries[i] = kSentinel + static_cast<float>(i);
        }
        before.assign(entries, entries + kTableEntries);
        host.reportEveryWrite = true;
        host.setPinText(Module::kShapePin, text);
    }
    const float* entries() { return table().entries(); }
};

TEST(TransferTable, DefaultCurveEntries) {
    TableBuild build(""); // an empty text brings in the default curve
    const float* e = build.entries();
    const float exact[] = {-0.5f, -0.4f, -0.3f, -0.2f, -0.1f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    const int at[] = {0, 51, 102, 153, 204, 256, 307, 358, 409, 460};
    for (size_t k = 0; k < std::size(at); ++k) {
        EXPECT_EQ(e[at[k]], exact[k]) << at[k];
    }
    EXPECT_EQ(e[1], -0.498046875f);
    EXPECT_EQ(e[511], 0.49807692f); // 0.4980769 to seven digits; the float next to it is 0.49807689
    EXPECT_EQ(e[512], 0.5f);
    for (int i = 0; i <= kTableLastEntry; ++i) {
        EXPECT_NEAR(e[i], i / 512.0 - 0.5, 0.0016) << i;
    }
    EXPECT_EQ(e[513], build.before[513]);
    EXPECT_TRUE(build.table().guardsIntact());
}

TEST(TransferTable, DamagedTexts) {
    {
        // No ")": no point is read, every segment ends at 0, only entry 512 is recomputed.
        TableBuild build("abc");
        const float* e = build.entries();
        for (int i = 0; i < kTableLastEntry; ++i) {
            ASSERT_EQ(e[i], build.before[i]) << i;
        }
        EXPECT_EQ(e[512], static_cast<float>(2.0 * e[511] - e[510]));
        EXPECT_EQ(e[513], build.before[513]);
    }
    {
        // Two points read, the rest (0, 0): one flat segment to 70 units, then nothing.
        TableBuild build("(1)(2,3)");
        const float* e = build.entries();
        const int lastWritten = 358; // 70 units lie at position 358.4
        for (int i = 0; i <= lastWritten; ++i) {
            ASSERT_EQ(e[i], 0.3f) << i;
        }
        for (int i = lastWritten + 1; i < kTableLastEntry; ++i) {
            ASSERT_EQ(e[i], build.before[i]) << i;
        }
    }
}

// The build as plainly written, over a table with room on both sides for what a segment
// beyond +-5 V reaches: the window 0..512 is what the module's table must hold.
std::vector<float> plainBuild(const Curve& points, const std::vector<float>& initial) {
    constexpr int kRoom = 1024;
    std::vector<float> wide(kRoom * 2 + initial.size(), -7.0f);
    std::copy(initial.begin(), initial.end(), wide.begin() + kRoom);
    float* t = wide.data() + kRoom;
    int32_t start = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        const float end = static_cast<float>(static_cast<double>(points[k].x) * 512.0 *
                                             static_cast<double>(0.01f));
        for (int32_t i = start; i < end; ++i) {
            const double f = (i - static_cast<double>(start)) / (static_cast<double>(end) - start);
            const float v =
                static_cast<float>(points[k - 1].y + f * (points[k].y - points[k - 1].y));
            t[i] = static_cast<float>((50.0 - v) / 100.0);
        }
        start = static_cast<int32_t>(end);
    }
    t[512] = static_cast<float>(static_cast<double>(t[511]) + t[511] - t[510]);
    return std::vector<float>(t, t + 513);
}

TEST(TransferTable, CurvesBeyondFiveVoltsWriteOnlyInsideTheTable) {
    const std::vector<std::string> texts = {
        "(-9,-9)(-7,-20)(-2,3)(0,0)(9,40)(12,-12)(3,1)(-8,2)(6,6)(8,-3)(9.9,4)",
        "(0,0)(-8,1)(-6,2)(-1,3)(2,-2)(1,4)(4,0)(7,1)(7,7)(-9,1)(5,5)",
        "(0,0)(-8,1)(-6,2)(-1,3)(2,-2)(1,4)(4,0)(7,1)(7,7)(-9,1)(9,5)",
        // 1e30 V and 1e400 V (infinite): every segment must still end.
        "(0,0)(-1e30,1)(1e30,2)(1e400,3)(-1e400,1)(2,1e400)(3,-1e400)(1e30,0)(0,0)(-2,0)(5,1)",
    };
    for (const std::string& text : texts) {
        TableBuild build(text);
        const float* e = build.entries();
        EXPECT_TRUE(build.table().guardsIntact()) << text;
        EXPECT_TRUE(sameBits(e[513], build.before[513])) << text;
        if (text.find("1e") != std::string::npos) {
            continue; // the plain build cannot run these
        }
        Curve points{};
        parseCurve(points, text);
        const std::vector<float> expected = plainBuild(points, build.before);
        for (int i = 0; i <= kTableLastEntry; ++i) {
            ASSERT_TRUE(sameBits(e[i], expected[static_cast<size_t>(i)]))
                << text << " entry " << i << ": " << e[i] << " vs "
                << expected[static_cast<size_t>(i)];
        }
    }
}

float lookupDownward(const float* table, float s) {
    const RoundDownward downward;
    return lookupTable(table, s);
}

TEST(TransferTable, LookupClampsAndInterpolates) {
    // Neighbours of the clamped ends that would poison a 0 * x term.
    std::vector<float> t(kTableEntries);
    for (int i = 0; i < kTableEntries; ++i) {
        t[static_cast<size_t>(i)] = static_cast<float>(i) / 1024.0f;
    }
    t[0] = -0.75f;
    t[1] = std::numeric_limits<float>::quiet_NaN();
    t[511] = std::numeric_limits<float>::infinity();
    t[512] = 0.625f;
    t[513] = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float s;
        float expected;
    };
    for (const Case& c : {Case{-3.0f, -0.75f}, Case{-inf, -0.75f},
                          Case{std::numeric_limits<float>::quiet_NaN(), -0.75f}, Case{7.0f, 0.625f},
                          Case{0.5f, 0.625f}, Case{inf, 0.625f}, Case{1e30f, 0.625f}}) {
        EXPECT_EQ(lookupDownward(t.data(), c.s), c.expected) << c.s;
    }
    // Halfway between positions 300 and 301: the mean, rounded toward minus infinity.
    t[300] = 0.1f;
    t[301] = 0.2f;
    const float half = lookupDownward(t.data(), 300.5f / 512.0f - 0.5f);
    const double mean = (static_cast<double>(t[300]) + t[301]) / 2.0;
    EXPECT_LE(half, mean);
    EXPECT_GT(std::nextafter(half, inf), mean);
}

TEST(TransferTable, LookupOnTheDefaultCurve) {
    TableBuild build("");
    for (float s : {0.0f, -0.5f, 0.5f}) {
        EXPECT_EQ(lookupDownward(build.entries(), s), s) << s;
    }
}

} // namespace
} // namespace kerrow::testing
