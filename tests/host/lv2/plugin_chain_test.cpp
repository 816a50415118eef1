// The meters' arithmetic on its own: the reading of every peak the plug-in may meet, beside the
// library's log10, and what a repeated peak reads.
#include "host/lv2/plugin_chain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kerrow::lv2 {
namespace {

TEST(MeterDecibels, ReadsEveryPeakWithinAThousandthOfADecibel) {
    // A stride through the floats that lands on every part of the mantissa and every exponent
    // from the floor to the largest peak read (the range reduction turns at 2/3 and 4/3).
    const uint32_t first = std::bit_cast<uint32_t>(3.2e-5f);
    const uint32_t last = std::bit_cast<uint32_t>(1e30f);
    double worst = 0.0;
    for (uint32_t bits = first; bits <= last; bits += 997) {
        const float peak = std::bit_cast<float>(bits);
        worst = std::max(worst, std::fabs(meterDecibels(peak) - 20.0 * std::log10(peak)));
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(meterDecibels(1.0f), 0.0f);
    EXPECT_NEAR(meterDecibels(2.0f / 3.0f), 20.0 * std::log10(2.0 / 3.0), 1e-4);
    EXPECT_NEAR(meterDecibels(std::nextafter(2.0f / 3.0f, 0.0f)), 20.0 * std::log10(2.0 / 3.0),
                1e-4);
}

TEST(MeterDecibels, SilenceNaNAndInfinityHaveTheirReadings) {
    for (float peak : {0.0f, 1e-6f, 3.1e-5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(meterDecibels(peak), kMeterFloorDb) << peak;
    }
    EXPECT_EQ(meterDecibels(std::numeric_limits<float>::infinity()),
              chainPort(ChainPortId::InPeak).maximum);
}

TEST(MeterReading, ARepeatedPeakReadsAsBefore) {
    MeterReading reading;
    for (float peak : {0.0f, 0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f}) {
        EXPECT_EQ(reading.of(peak), meterDecibels(peak)) << peak;
    }
}

} // namespace
} // namespace kerrow::lv2
