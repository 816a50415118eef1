// The live player's two halves in one thread, as the audio thread and the window thread
// drive them: a drag on the editor reaches the sound as a blend, never as a jump.
#include "host/chain/antiderivative_curve.h"
#include "host/chain/table_curve.h"
#include "host/play/play_session.h"
#include "tests/boundary/library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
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

// What `curve` makes of the whole input, read as the session reads it.
std::vector<float> through(const std::vector<float>& curve, const std::vector<float>& in,
                           bool antialias) {
    std::vector<float> out(in.size());
    if (antialias) {
        chain::AntiderivativeCurve stage;
        stage.setTable(curve.data());
        stage.process(in, out);
    } else {
        std::ranges::transform(in, out.begin(),
                               [&](float s) { return chain::readTable(curve.data(), s); });
    }
    return out;
}

// The middle point dragged 2 V up while the sine crosses 0 V: the two curves there lie 0.2
// apart, four times the sine's own step. Measured: the largest step against the bound
// max(old curve's step, new curve's step) + largest difference / crossfade length, plainly
// and with the antiderivative stage (its curves' outputs are its own averages).
TEST(PlaySession, ACurveChangeIsBlendedOverTheCrossfade) {
    std::vector<float> loop(kPeriod);
    for (size_t i = 0; i < kPeriod; ++i) {
        loop[i] = static_cast<float>(
            0.4 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / kPeriod));
    }
    constexpr size_t kBefore = kPeriod * 21; // the next sample is at 0 V
    std::vector<float> in(kBefore + kPeriod * 40);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = loop[i % kPeriod];
    }
    for (const bool antialias : {false, true}) {
        for (const int32_t length : {1, 48, 480}) {
            play::PlaySession session(testing::libraryFile(), {.curveText = {},
                                                               .view = {200, 200},
                                                               .blockSize = 64,
                                                               .loop = loop,
                                                               .crossfade = length,
                                                               .antialias = antialias});
            const play::PlaySession::Heard* heard = session.takeHeard();
            ASSERT_NE(heard, nullptr);
            const std::vector<float> before(heard->curve.begin(), heard->curve.end());
            std::vector<float> out(in.size());
            session.render(std::span(out).first(kBefore));
            session.mouseDown(100, 100);
            session.mouseMove(100, 60);
            session.mouseUp(100, 60);
            session.render(std::span(out).subspan(kBefore));
            heard = session.takeHeard();
            ASSERT_NE(heard, nullptr);
            ASSERT_EQ(heard->generation, 1u);
            const std::vector<float> after(heard->curve.begin(), heard->curve.end());

            const std::vector<float> old = through(before, in, antialias);
            const std::vector<float> now = through(after, in, antialias);
            double difference = 0.0;
            for (size_t i = 0; i < in.size(); ++i) {
                difference = std::max(difference, std::fabs(double{now[i]} - old[i]));
            }
            ASSERT_GT(difference, 0.19);
            const double own = std::max(largestStep(old), largestStep(now));
            const std::string mode = (antialias ? "anti-aliased, " : "") +
                                     std::string("crossfade of ") + std::to_string(length);
            EXPECT_LE(largestStep(out), own + difference / length + 1e-6) << mode;
            if (length == 1) {
                EXPECT_GT(largestStep(out), own + difference / 48)
                    << "unblended, the jump is heard";
            }
            EXPECT_NEAR(out[kBefore - 1], old[kBefore - 1], 1e-6) << mode;
            // After the blend, the new curve's own samples.
            for (size_t i = kBefore + static_cast<size_t>(length); i < out.size(); ++i) {
                ASSERT_NEAR(out[i], now[i], 1e-6) << mode << ", sample " << i;
            }
        }
    }
}

} // namespace
} // namespace kerrow::play_test
