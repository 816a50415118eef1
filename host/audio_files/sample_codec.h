#pragma once
// How samples pass between libsndfile and the float channels the modules work on: in the
// file's own sample type, so that libsndfile only packs and unpacks, converted here in loops
// the compiler vectorises. Integer samples stand for k / 2^(bits-1), both ways, and are
// written rounded to the nearest whole number (in the rounding mode in force) and clipped
// to the format's range; a NaN is written as 0 and counted as clipped.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kerrow::audio_files {

enum class SampleCodec {
    Int16,      // 8- and 16-bit PCM, through libsndfile's short
    Companded,  // both law codecs: read as short, written as unnormalised double, which
                // libsndfile rounds to the codec's steps where a short would be truncated
    Int32,      // 24- and 32-bit PCM, through libsndfile's int, left-justified
    Float,      // 32-bit float
    Double,     // 64-bit float
    Normalised, // other codecs: libsndfile's own double scaling, clipped at +-1.0
};

struct SampleLayout {
    SampleCodec codec = SampleCodec::Normalised;
    double fullScale = 1.0; // an integer format's 2^(bits-1)
    int shift = 0;          // how far libsndfile's short or int holds the sample to the left
};

// The layout of a libsndfile format word.
SampleLayout layoutOf(int format);

// libsndfile's interleaved samples of `frames` frames into one float span per channel.
void decode(const int16_t* in, size_t frames, std::span<float* const> channels,
            const SampleLayout& layout);
void decode(const int32_t* in, size_t frames, std::span<float* const> channels,
            const SampleLayout& layout);
void decode(const float* in, size_t frames, std::span<float* const> channels);
void decode(const double* in, size_t frames, std::span<float* const> channels);

// One float span per channel into libsndfile's interleaved samples; answers how many samples
// were clipped.
int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               int16_t* out);
int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               int32_t* out);
void encode(std::span<const float* const> channels, size_t frames, float* out);
// Double, Companded and Normalised; the last two clip.
int64_t encode(std::span<const float* const> channels, size_t frames, const SampleLayout& layout,
               double* out);

} // namespace kerrow::audio_files
