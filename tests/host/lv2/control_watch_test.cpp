// ControlWatch finds a moved port in every layout a host may give the ports: side by side in
// one array (in runs of any length, which take the wide compare; a long and a short one as the
// plug-ins' array by index) or scattered (the plain pass), the host's floats between them
// none of its business.
#include "host/lv2/control_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace kerrow::lv2 {
namespace {

constexpr std::size_t kPorts = 26;
using Watch = ControlWatch<kPorts>;

struct Layout {
    const char* name;
    // Where port i's value lives among the host's floats.
    std::array<std::size_t, kPorts> place;
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    Layout together{"one_array", {}};
    Layout gaps{"runs_with_gaps", {}};
    Layout scattered{"scattered", {}};
    Layout reversed{"reversed", {}};
    Layout shortRuns{"short_runs", {}};
    Layout shuffled{"shuffled_with_holes", {}};
    Layout byIndex{"by_index_around_outputs", {}};
    for (std::size_t i = 0; i < kPorts; ++i) {
        together.place[i] = i;
        gaps.place[i] = i + (i >= 25 ? 3 : 0) + (i >= 7 ? 1 : 0); // runs of 7, 18 and 1
        scattered.place[i] = 2 * i;
        reversed.place[i] = kPorts - 1 - i;
        shortRuns.place[i] = i + (i >= 2 ? 1 : 0) + (i >= 5 ? 1 : 0); // runs of 2, 3 and 21
        shuffled.place[i] = i * 5 % 32;           // 0 to 31 but 2, 7, 12, 17, 22 and 27
        byIndex.place[i] = i + (i >= 23 ? 3 : 0); // runs of 23 and 3, as the plug-ins' array
    }
    return {together, gaps, scattered, reversed, shortRuns, shuffled, byIndex};
}

// The watch's answer, the AVX compare's too where the processor has it: the two agree.
bool moved(const Watch& watch) {
    const bool plain = watch.moved();
#if defined(KERROW_WATCH_WIDE)
    if (__builtin_cpu_supports("avx")) {
        EXPECT_EQ(watch.movedWide(), plain);
    }
#endif
    return plain;
}

class ControlWatchLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(ControlWatchLayouts, FindsEachPortsChangeAndNothingElse) {
    std::array<float, kPorts> unconnected{};
    Watch watch(unconnected);
    std::vector<float> host(2 * kPorts + 8, 0.5f);
    const auto& place = GetParam().place;
    for (std::size_t i = 0; i < kPorts; ++i) {
        watch.connect(i, &host[place[i]], 0.0f);
    }
    EXPECT_TRUE(moved(watch)) << "nothing taken yet";
    const auto takeAll = [&] {
        for (std::size_t i = 0; i < kPorts; ++i) {
            watch.take(i);
        }
    };
    takeAll();
    EXPECT_FALSE(moved(watch));
    // The host's other floats, among the ports' or beside them, are none of the watch's.
    for (std::size_t h = 0; h < host.size(); ++h) {
        if (std::find(place.begin(), place.end(), h) == place.end()) {
            host[h] = -1.0f;
            ASSERT_FALSE(moved(watch)) << "float " << h;
        }
    }
    // A new value, a sign bit alone and another NaN payload are all moves.
    const float changes[] = {0.75f, -0.5f, std::bit_cast<float>(0x7fc00001u)};
    for (std::size_t i = 0; i < kPorts; ++i) {
        for (float change : changes) {
            host[place[i]] = change;
            ASSERT_TRUE(moved(watch)) << "port " << i;
            host[place[i]] = 0.5f;
            ASSERT_FALSE(moved(watch)) << "port " << i << " back";
            host[place[i]] = change;
            EXPECT_TRUE(watch.take(i));
            EXPECT_EQ(std::bit_cast<uint32_t>(watch.seen(i)), std::bit_cast<uint32_t>(change));
            EXPECT_FALSE(moved(watch)) << "port " << i << " taken";
            host[place[i]] = 0.5f;
            takeAll();
        }
    }
}

TEST_P(ControlWatchLayouts, AnUnconnectedPortReadsWhatItWasGiven) {
    std::array<float, kPorts> unconnected{};
    unconnected.fill(std::numeric_limits<float>::quiet_NaN());
    Watch watch(unconnected);
    EXPECT_FALSE(moved(watch)) << "NaN unconnected, NaN seen: no move";
    std::vector<float> host(2 * kPorts + 8, 1.0f);
    const auto& place = GetParam().place;
    for (std::size_t i = 0; i < kPorts; ++i) {
        watch.connect(i, &host[place[i]], 0.0f);
        watch.take(i);
    }
    watch.connect(3, nullptr, 2.0f);
    EXPECT_TRUE(moved(watch));
    EXPECT_TRUE(watch.take(3));
    EXPECT_EQ(watch.seen(3), 2.0f);
    // Another buffer with the same value is no move; with another value it is.
    float same = 1.0f;
    watch.connect(10, &same, 0.0f);
    EXPECT_FALSE(moved(watch));
    float other = 3.0f;
    watch.connect(10, &other, 0.0f);
    EXPECT_TRUE(moved(watch));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ControlWatchLayouts, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                             return layout.param.name;
                         });

} // namespace
} // namespace kerrow::lv2
