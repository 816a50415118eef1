#pragma once
// Audio files for the tests, read and written through libsndfile's own paths: floats as
// they are, integer samples as whole numbers with no scaling of ours in between.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::cli_test {

template <class Sample> struct AudioData {
    SF_INFO info{};
    std::vector<Sample> samples; // interleaved
};

// Interleaved samples into a new file; `format` as libsndfile's SF_FORMAT_* words.
void writeFloatAudio(const std::string& path, int format, int channels, int sampleRate,
                     const std::vector<float>& interleaved);
AudioData<float> readFloatAudio(const std::string& path);

// Integer samples of `bits` bits (8, 16, 24 or 32), as the whole numbers the file holds.
void writeIntegerAudio(const std::string& path, int format, int channels, int sampleRate, int bits,
                       const std::vector<int32_t>& interleaved);
AudioData<int32_t> readIntegerAudio(const std::string& path, int bits);

} // namespace kerrow::cli_test
