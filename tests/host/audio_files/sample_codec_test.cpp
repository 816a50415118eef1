// Every sample type follows its rule both ways. The 16-bit encoder's vector lanes and its scalar
// tail: round in the mode in force (toward zero aside: see roundToWhole), clip to the 16-bit
// range, NaN as 0, and count what clipped; for any channel count and any number of frames. The
// others against the same rule written plainly, over the same awkward samples.

#include "host/audio_files/sample_codec.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kerrow::audio_files {
namespace {

// Checks encode() and decode() between planes of floats, one per channel, and interleaved samples
// in the forms libsndfile takes. layoutOf() turns a format into a codec, a full scale and a shift,
// and the tests feed the same list of difficult samples through each codec. What comes out is
// compared with slow references, byTheRule() and wholeByTheRule(), which compute in double and
// also say what should count as clipped. The references round in the current floating-point mode,
// so they must run under the same mode as the encoder they judge.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Written over 32768, the values show where they land on the 16-bit scale. Ties tell the rounding
// modes apart: 0.5 goes to 0 to nearest but to 1 upward. The ends decide clipping: 32767.5 rounds
// to 32768 and clips to nearest, yet downward it is 32767 and fits, while -32768.5 fits to nearest
// and clips downward.
const std::vector<float> kAwkward = {0.0f,
                                     -0.0f,
                                     0.5f / 32768,
                                     1.5f / 32768,
                                     -0.5f / 32768,
                                     -2.5f / 32768,
                                     32766.5f / 32768,
                                     32767.4f / 32768,
                                     32767.5f / 32768,
                                     1.0f,
                                     -1.0f,
                                     -32768.5f / 32768,
                                     -1.1f,
                                     1e30f,
                                     -1e30f,
                                     kInfinity,
                                     -kInfinity,
                                     std::nanf(""),
                                     -std::nanf(""),
                                     1e-40f,
                                     0.3f,
                                     -0.7f,
                                     0.999f,
                                     0.25f + 0.5f / 32768};

// Reference for 16-bit output: frame i of channel c lands at i * channels + c. The caller sizes
// `out` to frames times channels beforehand.
int64_t byTheRule(const std::vector<std::vector<float>>& planes, size_t frames,
                  std::vector<int16_t>& out) {
    int64_t clipped = 0;
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < planes.size(); ++c) {
            // Scaling a float by a power of two is exact in double, so nearbyint is the only
            // rounding, done in the mode in force.
            const double rounded = std::nearbyint(static_cast<double>(planes[c][i]) * 32768.0);
            // Clipping is judged after rounding, so 32767.4 is no clip to nearest but is one
            // upward, where it becomes 32768. NaN needs its own test because both comparisons are
            // false for it.
            const bool clips = std::isnan(rounded) || rounded > 32767.0 || rounded < -32768.0;
            clipped += clips ? 1 : 0;
            // NaN is replaced and the rest clamped before the cast, since converting a double
            // outside the range of int16_t is undefined.
            out[i * planes.size() + c] = static_cast<int16_t>(
                std::isnan(rounded) ? 0.0 : std::clamp(rounded, -32768.0, 32767.0));
        }
    }
    return clipped;
}

TEST(Encode16, FollowsTheRuleInEveryLaneAndTail) {
    const SampleLayout layout = layoutOf(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD}) {
        std::fesetround(mode);
        for (size_t channels = 1; channels <= 3; ++channels) {
            // Lengths run from 0 to 72 frames, three times the 24 samples, so the empty input,
            // inputs shorter than a vector and many tail lengths all occur.
            for (size_t frames = 0; frames <= 3 * kAwkward.size(); ++frames) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << channels
                                                << " channels, " << frames << " frames");
                std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
                for (size_t c = 0; c < channels; ++c) {
                    for (size_t i = 0; i < frames; ++i) {
                        // 7 shares no factor with 24, so any 24 frames in a row visit each sample
                        // once: channel 0 takes entries 0, 7, 14, 21, 4 and so on. Channel 1
                        // starts at entry 5, so swapped channels show.
                        planes[c][i] = kAwkward[(i * 7 + c * 5) % kAwkward.size()];
                    }
                }
                std::vector<const float*> pointers;
                for (const auto& plane : planes) {
                    pointers.push_back(plane.data());
                }
                std::vector<int16_t> expected(frames * channels);
                std::vector<int16_t> got(frames * channels + 1, 0x5a5a); // one past, untouched
                const int64_t clips = byTheRule(planes, frames, expected);
                EXPECT_EQ(encode(pointers, frames, layout, got.data()), clips);
                EXPECT_EQ(got.back(), 0x5a5a);
                // The guard element goes so that both vectors have the same length; otherwise the
                // comparison would fail on size alone.
                got.pop_back();
                EXPECT_EQ(got, expected);
            }
        }
    }
    // The rounding mode belongs to the thread and would carry over into later tests. The checks in
    // the loop are all EXPECT, which don't return early, so a failed one still gets here.
    std::fesetround(FE_TONEAREST);
}

// Two channels of the awkward samples, and pointers to them.
struct Planes {
    std::vector<float> left = kAwkward;
    std::vector<float> right;
    // These point into this object's own vectors, so a copied Planes would still point at the
    // original's samples. They are declared last because members are initialised in declaration
    // order and both vectors must exist first.
    std::vector<const float*> pointers;
    // The right channel is the left one reversed, so the two halves of a frame differ and a
    // channel mix-up changes the output.
    Planes() : right(kAwkward.rbegin(), kAwkward.rend()), pointers{left.data(), right.data()} {}
    float at(size_t frame, size_t channel) const { return (channel == 0 ? left : right)[frame]; }
    size_t frames() const { return left.size(); }
};

// The integer a sample of `bits` is written as, by the rule, and whether it clipped.
int64_t wholeByTheRule(float x, int bits, bool& clipped) {
    // For 8 bits the scale is 128 and the range -128 to 127, so 1.0 becomes 128, counts as clipped
    // and is written as 127. Double is needed at 32 bits, where the upper limit 2147483647 has no
    // exact float.
    const double scale = std::ldexp(1.0, bits - 1);
    const double rounded = std::nearbyint(static_cast<double>(x) * scale);
    clipped = std::isnan(rounded) || rounded > scale - 1 || rounded < -scale;
    return std::isnan(rounded) ? 0 : static_cast<int64_t>(std::clamp(rounded, -scale, scale - 1));
}

TEST(SampleCodec, EachFormatHasItsLayout) {
    const struct {
        int format;
        SampleCodec codec;
        // What a sample of 1.0 is multiplied by: 0x1p15 is 32768. These are powers of two, so the
        // exact comparison below is sound.
        double fullScale;
        // How many bits the value is moved up within the integer that holds it, as 24 bits in an
        // int32_t need 8.
        int shift;
    } cases[] = {
        {SF_FORMAT_PCM_S8, SampleCodec::Int16, 0x1p7, 8},
        {SF_FORMAT_PCM_U8, SampleCodec::Int16, 0x1p7, 8},
        {SF_FORMAT_PCM_16, SampleCodec::Int16, 0x1p15, 0},
        {SF_FORMAT_ALAW, SampleCodec::Companded, 0x1p15, 0},
        {SF_FORMAT_ULAW, SampleCodec::Companded, 0x1p15, 0},
        {SF_FORMAT_PCM_24, SampleCodec::Int32, 0x1p23, 8},
        {SF_FORMAT_PCM_32, SampleCodec::Int32, 0x1p31, 0},
        {SF_FORMAT_FLOAT, SampleCodec::Float, 1.0, 0},
        {SF_FORMAT_DOUBLE, SampleCodec::Double, 1.0, 0},
        {SF_FORMAT_VORBIS, SampleCodec::Normalised, 1.0, 0},
        {SF_FORMAT_GSM610, SampleCodec::Normalised, 1.0, 0},
    };
    for (const auto& c : cases) {
        const SampleLayout layout = layoutOf(SF_FORMAT_WAV | c.format);
        EXPECT_EQ(layout.codec, c.codec) << c.format;
        EXPECT_EQ(layout.fullScale, c.fullScale) << c.format;
        EXPECT_EQ(layout.shift, c.shift) << c.format;
    }
}

// 8-bit in libsndfile's short and 24-bit in its int sit left-justified.
TEST(SampleCodec, IntegersAreWrittenByTheRuleAtEveryWidth) {
    const Planes planes;
    const size_t frames = planes.frames();
    for (const int format :
         {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}) {
        const SampleLayout layout = layoutOf(SF_FORMAT_WAV | format);
        // Recovers the width from the scale: log2 of 0x1p23 is 23, plus one for the sign gives 24
        // bits.
        const int bits = static_cast<int>(std::log2(layout.fullScale)) + 1;
        std::vector<int64_t> expected(2 * frames);
        int64_t clips = 0;
        for (size_t i = 0; i < frames; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                bool clipped = false;
                // The multiplication moves the value to the top of its integer: at 24 bits the
                // lowest, -8388608, times 256 is -2147483648, which just fits an int32_t.
                expected[2 * i + c] =
                    wholeByTheRule(planes.at(i, c), bits, clipped) * (int64_t{1} << layout.shift);
                clips += clipped ? 1 : 0;
            }
        }
        // Both integer widths are copied into int64_t, so one comparison serves every format.
        std::vector<int64_t> got(2 * frames);
        int64_t gotClips = 0;
        // The buffer's element type has to match the layout's codec, which is why the two cases
        // call encode() with different pointers.
        if (layout.codec == SampleCodec::Int16) {
            std::vector<int16_t> out(2 * frames);
            gotClips = encode(planes.pointers, frames, layout, out.data());
            std::copy(out.begin(), out.end(), got.begin());
        } else {
            std::vector<int32_t> out(2 * frames);
            gotClips = encode(planes.pointers, frames, layout, out.data());
            std::copy(out.begin(), out.end(), got.begin());
        }
        EXPECT_EQ(got, expected) << "format " << format;
        EXPECT_EQ(gotClips, clips) << "format " << format;
    }
}

TEST(SampleCodec, IntegersAreReadAsWholeNumbersOverFullScale) {
    const std::vector<int16_t> shorts = {0, 1, -1, 256, -32768, 32767, 12345, -256};
    const std::vector<int32_t> ints = {0,         256,        -256,       INT32_MIN,
                                       INT32_MAX, 0x12345600, -0x7654300, 1};
    std::vector<float> left(4);
    std::vector<float> right(4);
    const std::vector<float*> planes = {left.data(), right.data()};
    // The count is in frames, not samples: the 8 shorts make 4 frames, with even indices going
    // left and odd ones right.
    decode(shorts.data(), 4, planes, layoutOf(SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(left[i], static_cast<float>(shorts[2 * i] / 32768.0));
        EXPECT_EQ(right[i], static_cast<float>(shorts[2 * i + 1] / 32768.0));
    }
    decode(ints.data(), 4, planes, layoutOf(SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    for (size_t i = 0; i < 4; ++i) {
        // A 24-bit sample is left-justified, so it is divided by 2^31 and not 2^23: 256 gives
        // 2^-23, one 24-bit step. The low byte still counts, so 1 gives 2^-31. INT32_MAX rounds to
        // 1.0 as a float.
        EXPECT_EQ(left[i], static_cast<float>(ints[2 * i] / 2147483648.0));
        EXPECT_EQ(right[i], static_cast<float>(ints[2 * i + 1] / 2147483648.0));
    }
}

TEST(SampleCodec, FloatsPassAsTheyAreAndDoublesAsTheirFloat) {
    const Planes planes;
    const size_t frames = planes.frames();
    std::vector<float> floats(2 * frames);
    encode(planes.pointers, frames, floats.data());
    std::vector<double> doubles(2 * frames);
    // Nothing is clipped on the way to double, so even 1e30, the infinities and NaN leave the
    // count at 0.
    EXPECT_EQ(
        encode(planes.pointers, frames, layoutOf(SF_FORMAT_WAV | SF_FORMAT_DOUBLE), doubles.data()),
        0);
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    const std::vector<float*> back = {left.data(), right.data()};
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < 2; ++c) {
            const float x = planes.at(i, c);
            // Comparing bits holds the sign of -0.0, which == ignores, and lets NaN match itself,
            // which == never does.
            EXPECT_EQ(std::bit_cast<uint32_t>(floats[2 * i + c]), std::bit_cast<uint32_t>(x));
            // For a double NaN only has to stay NaN, as widening may change its bits. Every other
            // float has an exact double.
            EXPECT_TRUE(std::isnan(x) ? std::isnan(doubles[2 * i + c])
                                      : doubles[2 * i + c] == static_cast<double>(x));
        }
    }
    decode(doubles.data(), frames, back);
    for (size_t i = 0; i < frames; ++i) {
        // Narrowing a widened float gives back the same value, even for the denormal 1e-40, so no
        // tolerance is needed. A NaN on one side only fails whichever side it is on.
        EXPECT_TRUE(std::isnan(left[i]) ? std::isnan(planes.left[i]) : left[i] == planes.left[i]);
    }
    decode(floats.data(), frames, back);
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_TRUE(std::isnan(left[i]) ? std::isnan(planes.left[i]) : left[i] == planes.left[i]);
    }
}

// The law codecs get their 16-bit value unrounded unless it clips; the other codecs the
// sample clipped to +-1; NaN as 0, counted, in both.
TEST(SampleCodec, CompandedAndNormalisedClipAsTheirRulesSay) {
    const Planes planes;
    const size_t frames = planes.frames();
    // One format for each rule: µ-law has the Companded layout and Vorbis the Normalised one.
    for (const int format : {SF_FORMAT_ULAW, SF_FORMAT_VORBIS}) {
        const SampleLayout layout = layoutOf(SF_FORMAT_WAV | format);
        std::vector<double> out(2 * frames);
        int64_t clips = 0;
        const int64_t gotClips = encode(planes.pointers, frames, layout, out.data());
        for (size_t i = 0; i < frames; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                const double x = planes.at(i, c);
                double expected = 0.0;
                bool clipped = false;
                if (layout.codec == SampleCodec::Companded) {
                    // The rounded value only decides whether the sample clips. 0.3 is expected as
                    // about 9830.4, fraction kept, while 32767.5 rounds to 32768 and so becomes
                    // 32767.
                    const int64_t whole = wholeByTheRule(planes.at(i, c), 16, clipped);
                    expected = clipped ? static_cast<double>(whole) : x * 32768.0;
                } else {
                    // Exactly 1.0 and -1.0 pass here uncounted, whereas 1.0 does clip in the
                    // integer formats, whose highest value lies one step below full scale.
                    clipped = std::isnan(x) || x > 1.0 || x < -1.0;
                    expected = std::isnan(x) ? 0.0 : std::clamp(x, -1.0, 1.0);
                }
                clips += clipped ? 1 : 0;
                EXPECT_EQ(out[2 * i + c], expected) << "format " << format << ", sample " << x;
            }
        }
        EXPECT_EQ(gotClips, clips) << "format " << format;
    }
}

} // namespace
} // namespace kerrow::audio_files
