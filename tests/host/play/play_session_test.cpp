// The live player's two halves in one thread, as the audio thread and the window thread
// drive them: a drag on the editor reaches the sound as a blend, never as a jump.
#include "host/chain/table_curve.h"
#include "host/play/play_session.h"
#include "tests/boundary/library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kerrow::play_test {
namespace {

constexpr size_t kPeriod = 48; // 1 kHz at 48 kHz

double largestStep(std::span<const float> s) {
    double step = 0.0;
    for (size_t i = 1; i < s.size(); ++i) {
        step = std::max(step, std::fabs(static_cast<double>(s[i]) - s[i - 1]));
    }
    return step;
}

// The middle point dragged 2 V up while the sine crosses 0 V: the two curves there lie 0.2
// apart, four times the sine's own step. Measured: the largest step against the bound
// max(old curve's step, new curve's step) + largest difference / crossfade length.
TEST(PlaySession, ACurveChangeIsBlendedOverTheCrossfade) {
    std::vector<float> loop(kPeriod);
    for (size_t i = 0; i < kPeriod; ++i) {
        loop[i] = static_cast<float>(
            0.4 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / kPeriod));
    }
    for (const int32_t length : {1, 48, 480}) {
        play::PlaySession session(testing::libraryFile(), {.curveText = {},
                                                           .view = {200, 200},
                                                           .blockSize = 64,
                                                           .loop = loop,
                                                           .crossfade = length});
        const play::PlaySession::Heard* heard = session.takeHeard();
        ASSERT_NE(heard, nullptr);
        const std::vector<float> before(heard->curve.begin(), heard->curve.end());
        std::vector<float> out(kPeriod * 21 + kPeriod * 40);
        session.render(std::span(out).first(kPeriod * 21)); // the next sample is at 0 V
        session.mouseDown(100, 100);
        session.mouseMove(100, 60);
        session.mouseUp(100, 60);
        session.render(std::span(out).subspan(kPeriod * 21));
        heard = session.takeHeard();
        ASSERT_NE(heard, nullptr);
        ASSERT_EQ(heard->generation, 1u);
        const std::vector<float> after(heard->curve.begin(), heard->curve.end());

        double own = 0.0;
        double difference = 0.0;
        for (size_t i = 0; i <= kPeriod; ++i) {
            const float s = loop[i % kPeriod];
            const float t = loop[(i + 1) % kPeriod];
            own = std::max({own,
                            std::fabs(double{chain::readTable(before.data(), t)} -
                                      chain::readTable(before.data(), s)),
                            std::fabs(double{chain::readTable(after.data(), t)} -
                                      chain::readTable(after.data(), s))});
            difference = std::max(difference, std::fabs(double{chain::readTable(after.data(), s)} -
                                                        chain::readTable(before.data(), s)));
        }
        ASSERT_GT(difference, 0.19);
        const double bound = own + difference / length;
        EXPECT_LE(largestStep(out), bound + 1e-6) << "crossfade of " << length;
        if (length == 1) {
            EXPECT_GT(largestStep(out), own + difference / 48) << "unblended, the jump is heard";
        }
        // After the blend, the module's own samples.
        for (size_t i = kPeriod * 21 + static_cast<size_t>(length); i < out.size(); ++i) {
            ASSERT_NEAR(out[i], chain::readTable(after.data(), loop[i % kPeriod]), 1e-6) << i;
        }
    }
}

} // namespace
} // namespace kerrow::play_test
