#include "host/audio_files/sample_codec.h"

#include <sndfile.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kerrow::audio_files {

namespace {

// Interleaving with the channel count known to the compiler, so that mono and stereo, the
// usual cases, vectorise; other counts take the general loop.
template <size_t Channels, class In, class Convert>
void deinterleave(const In* in, size_t frames, std::span<float* const> channels, Convert convert) {
    const size_t count = Channels != 0 ? Channels : channels.size();
    if constexpr (Channels == 1) {
        float* out = channels[0];
        for (size_t i = 0; i < frames; ++i) {
            out[i] = convert(in[i]);
        }
    } else {
        for (size_t c = 0; c < count; ++c) {
            float* out = channels[c];
            for (size_t i = 0; i < frames; ++i) {
                out[i] = convert(in[i * count + c]);
            }
        }
    }
}

template <class In, class Convert>
void deinterleaveAny(const In* in, size_t frames, std::span<float* const> channels,
                     Convert convert) {
    switch (channels.size()) {
    case 1:
        return deinterleave<1>(in, frames, channels, convert);
    case 2:
        return deinterleave<2>(in, frames, channels, convert);
    default:
        return deinterleave<0>(in, frames, channels, convert);
    }
}

// Convert answers whether the sample clipped; the count is their sum.
template <size_t Channels, class Out, class Convert>
int64_t interleave(std::span<const float* const> channels, size_t frames, Out* out,
                   Convert convert) {
    const size_t count = Channels != 0 ? Channels : channels.size();
    int64_t clipped = 0;
    if constexpr (Channels == 2) {
        const float* left = channels[0];
        const float* right = channels[1];
        for (size_t i = 0; i < frames; ++i) {
            clipped += convert(left[i], out[2 * i]);
            clipped += convert(right[i], out[2 * i + 1]);
        }
    } else {
        for (size_t c = 0; c < count; ++c) {
            const float* in = channels[c];
            for (size_t i = 0; i < frames; ++i) {
                clipped += convert(in[i], out[i * count + c]);
            }
        }
    }
    return clipped;
}

template <class Out, class Convert>
int64_t interleaveAny(std::span<const float* const> channels, size_t frames, Out* out,
                      Convert convert) {
    switch (channels.size()) {
    case 1:
        return interleave<1>(channels, frames, out, convert);
    case 2:
        return interleave<2>(channels, frames, out, convert);
    default:
        return interleave<0>(channels, frames, out, convert);
    }
}

// Rounds x to a whole number in the current rounding mode, as nearbyint does, by adding and
// taking away 1.5 * 2^(mantissa bits): plain arithmetic that vectorises. Toward zero is the
// one mode it does not follow (it floors a negative x); the program never runs in it. Valid for
// |x| <= 2^(mantissa bits - 1); the callers bound x well inside that first.
template <class Real> Real roundToWhole(Real x) {
    constexpr Real kMagic = sizeof(Real) == 4 ? Real(0x1.8p23) : Real(0x1.8p52);
    return (x + kMagic) - kMagic;
}

// x scaled to full scale, rounded and clipped to [low, high]; NaN gives 0. Answers 1 if clipped.
template <class Real> int32_t toWhole(Real x, Real scale, Real low, Real high, int32_t& whole) {
    constexpr Real kBound = sizeof(Real) == 4 ? Real(0x1p21) : Real(0x1p50);
    Real scaled = x * scale; // exact, or so large that it clips either way
    scaled = scaled < -kBound ? -kBound : scaled;
    scaled = scaled > kBound ? kBound : scaled; // NaN passes both
    const Real rounded = roundToWhole(scaled);
    const bool isNan = rounded != rounded;
    const bool over = rounded > high;
    const bool under = rounded < low;
    const Real kept = isNan ? Real(0) : (over ? high : (under ? low : rounded));
    whole = static_cast<int32_t>(kept);
    return static_cast<int32_t>(isNan | over | under);
}

#if defined(__SSE2__)
// toWhole for four samples at 16 bits, the format written most: cvtps2dq rounds in the mode
// in force as roundToWhole does, and the saturating pack that follows clips. `clips` gains
// -1 in each lane that clipped. The compiler does not vectorise the scalar rule's mix of
// float compares and narrowing, and the conversion was a third of a 16-bit shape's time.
__m128i toWhole16(__m128 x, __m128i& clips) {
    const __m128 scaled = _mm_mul_ps(x, _mm_set1_ps(0x1p15f));
    const __m128i isNan = _mm_castps_si128(_mm_cmpunord_ps(scaled, scaled));
    const __m128 bounded =
        _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-0x1p21f)), _mm_set1_ps(0x1p21f));
    const __m128i whole = _mm_andnot_si128(isNan, _mm_cvtps_epi32(bounded));
    const __m128i over = _mm_cmpgt_epi32(whole, _mm_set1_epi32(INT16_MAX));
    const __m128i under = _mm_cmplt_epi32(whole, _mm_set1_epi32(INT16_MIN));
    clips = _mm_add_epi32(clips, _mm_or_si128(_mm_or_si128(over, under), isNan));
    return whole;
}

int64_t laneSum(__m128i counts) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    return -(int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
}

// The first frames of one or two channels at 16 bits, a multiple of 4; answers the clips.
int64_t encode16Lanes(std::span<const float* const> channels, size_t frames, int16_t* out) {
    // Lane counts are summed every so many frames, long before they could overflow.
    constexpr size_t kPiece = size_t{1} << 24;
    int64_t clipped = 0;
    for (size_t piece = 0; piece < frames; piece += kPiece) {
        const size_t end = std::min(frames, piece + kPiece);
        __m128i clips = _mm_setzero_si128();
        if (channels.size() == 1) {
            const float* in = channels[0];
            size_t i = piece;
            for (; i + 8 <= end; i += 8) {
                const __m128i low = toWhole16(_mm_loadu_ps(in + i), clips);
                const __m128i high = toWhole16(_mm_loadu_ps(in + i + 4), clips);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
            }
            if (i < end) {
                const __m128i last = toWhole16(_mm_loadu_ps(in + i), clips);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(last, last));
            }
        } else {
            const float* left = channels[0];
            const float* right = channels[1];
            for (size_t i = piece; i < end; i += 4) {
                const __m128i l = toWhole16(_mm_loadu_ps(left + i), clips);
                const __m128i r = toWhole16(_mm_loadu_ps(right + i), clips);
                const __m128i frames01 = _mm_unpacklo_epi32(l, r);
                const __m128i frames23 = _mm_unpackhi_epi32(l, r);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                                 _mm_packs_epi32(frames01, frames23));
            }
        }
        clipped += laneSum(clips);
    }
    return clipped;
}
#endif

} // namespace

SampleLayout layoutOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return {SampleCodec::Int16, 0x1p7, 8};
    case SF_FORMAT_PCM_16:
        return {SampleCodec::Int16, 0x1p15, 0};
    case SF_FORMAT_ALAW: // both law codecs work on 16-bit values
    case SF_FORMAT_ULAW:
        return {SampleCodec::Companded, 0x1p15, 0};
    case SF_FORMAT_PCM_24:
        return {SampleCodec::Int32, 0x1p23, 8};
    case SF_FORMAT_PCM_32:
        return {SampleCodec::Int32, 0x1p31, 0};
    case SF_FORMAT_FLOAT:
        return {SampleCodec::Float, 1.0, 0};
    case SF_FORMAT_DOUBLE:
        return {SampleCodec::Double, 1.0, 0};
    default:
        return {SampleCodec::Normalised, 1.0, 0};
    }
}

// Every step is exact: the whole number as a float and a power-of-two scale.
void decode(const int16_t* in, size_t frames, std::span<float* const> channels,
            const SampleLayout&) {
    deinterleaveAny(in, frames, channels,
                    [](int16_t sample) { return static_cast<float>(sample) * 0x1p-15f; });
}

// One rounding, of the 32-bit whole number to a float.
void decode(const int32_t* in, size_t frames, std::span<float* const> channels,
            const SampleLayout&) {
    deinterleaveAny(in, frames, channels,
                    [](int32_t sample) { return static_cast<float>(sample) * 0x1p-31f; });
}

// Multiplied by one as the double path did, which quiets a signalling NaN the same way.
void decode(const float* in, size_t frames, std::span<float* const> channels) {
    deinterleaveAny(in, frames, channels, [](float sample) { return sample * 1.0f; });
}

void decode(const double* in, size_t frames, std::span<float* const> channels) {
    deinterleaveAny(in, frames, channels,
                    [](double sample) { return static_cast<float>(sample * 1.0); });
}

int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               int16_t* out) {
    const auto scale = static_cast<float>(layout.fullScale);
    const float low = -scale;
    const float high = scale - 1.0f;
    const int shift = layout.shift;
    const auto scalar = [=](std::span<const float* const> planes, size_t count, int16_t* packed) {
        return interleaveAny(planes, count, packed, [=](float sample, int16_t& into) {
            int32_t whole = 0;
            const int32_t clipped = toWhole(sample, scale, low, high, whole);
            into = static_cast<int16_t>(whole * (1 << shift));
            return clipped;
        });
    };
#if defined(__SSE2__)
    if (const size_t count = channels.size(); shift == 0 && count <= 2) {
        const size_t lanes = frames & ~size_t{3};
        const float* rest[2] = {channels[0] + lanes, count == 2 ? channels[1] + lanes : nullptr};
        return encode16Lanes(channels, lanes, out) +
               scalar({rest, count}, frames - lanes, out + lanes * count);
    }
#endif
    return scalar(channels, frames, out);
}

// In double: a 32-bit whole number does not fit a float's mantissa.
int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               int32_t* out) {
    const double scale = layout.fullScale;
    const double low = -scale;
    const double high = scale - 1.0;
    const int shift = layout.shift;
    return interleaveAny(channels, frames, out, [=](float sample, int32_t& packed) {
        int32_t whole = 0;
        const int32_t clipped = toWhole(static_cast<double>(sample), scale, low, high, whole);
        packed = static_cast<int32_t>(static_cast<uint32_t>(whole) << shift);
        return clipped;
    });
}

void encode(std::span<const float* const> channels, size_t frames, float* out) {
    interleaveAny(channels, frames, out, [](float sample, float& packed) {
        packed = sample;
        return 0;
    });
}

int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               double* out) {
    if (layout.codec == SampleCodec::Double) {
        return interleaveAny(channels, frames, out, [](float sample, double& packed) {
            packed = static_cast<double>(sample);
            return 0;
        });
    }
    if (layout.codec == SampleCodec::Companded) {
        // Clipped as a short would be, but passed on unrounded for the codec to round.
        const double scale = layout.fullScale;
        return interleaveAny(channels, frames, out, [=](float sample, double& packed) {
            const double scaled = static_cast<double>(sample) * scale;
            int32_t whole = 0;
            const int32_t clipped =
                toWhole(static_cast<double>(sample), scale, -scale, scale - 1.0, whole);
            packed = clipped != 0 ? static_cast<double>(whole) : scaled;
            return clipped;
        });
    }
    // Clipped here rather than by libsndfile, which lets some codecs index past their tables
    // with a sample beyond full scale.
    return interleaveAny(channels, frames, out, [](float sample, double& packed) {
        const double value = static_cast<double>(sample);
        const bool isNan = value != value;
        const bool over = value > 1.0;
        const bool under = value < -1.0;
        packed = isNan ? 0.0 : (over ? 1.0 : (under ? -1.0 : value));
        return static_cast<int32_t>(isNan | over | under);
    });
}

} // namespace kerrow::audio_files
