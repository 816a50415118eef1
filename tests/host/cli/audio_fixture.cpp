/*
 * Moves whole interleaved recordings between vectors and files, with one pair of functions for
 * floats and one for integers. Both pairs open files through the same two helpers, which record a
 * test failure and hand back null; the writers then return early and the readers return empty
 * samples. Integer samples are shifted up before writing and down by the same amount after
 * reading, so `bits` must match the file's width on both sides.
 */
#include "tests/host/cli/audio_fixture.h"

#include <gtest/gtest.h>

namespace kerrow::cli_test {

namespace {

// libsndfile's int samples are left-justified in 32 bits whatever the file's width.
int shiftFor(int bits) {
    // 16 bits give a shift of 16, 8 bits give 24 and 32 bits give 0.
    return 32 - bits;
}

// For reading, libsndfile wants `info.format` zero unless the file is raw, which AudioData's
// zeroed `info` provides; sf_open then fills in the rest. The caller closes the handle.
SNDFILE* openForReading(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    return file;
}

SNDFILE* openForWriting(const std::string& path, int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    return file;
}

} // namespace

AudioData<float> readFloatAudio(const std::string& path) {
    AudioData<float> data;
    SNDFILE* file = openForReading(path, data.info);
    if (file != nullptr) {
        data.samples.resize(static_cast<size_t>(data.info.frames * data.info.channels));
        EXPECT_EQ(sf_readf_float(file, data.samples.data(), data.info.frames), data.info.frames);
        sf_close(file);
    }
    return data;
}

void writeFloatAudio(const std::string& path, int format, int channels, int sampleRate,
                     const std::vector<float>& interleaved) {
    SNDFILE* file = openForWriting(path, format, channels, sampleRate);
    if (file == nullptr) {
        return;
    }
    sf_writef_float(file, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size()) / channels);
    sf_close(file);
}

void writeIntegerAudio(const std::string& path, int format, int channels, int sampleRate, int bits,
                       const std::vector<int32_t>& interleaved) {
    SNDFILE* file = openForWriting(path, format, channels, sampleRate);
    if (file == nullptr) {
        return;
    }
    std::vector<int> justified;
    for (const int32_t sample : interleaved) {
        // The shift is done unsigned so that negative samples keep their bit pattern: -8192 at 16
        // bits becomes 0xE0000000, and the signed right shift in readIntegerAudio brings back
        // -8192.
        justified.push_back(static_cast<int>(static_cast<uint32_t>(sample) << shiftFor(bits)));
    }
    // A frame is one sample per channel, so `channels` must not be zero and a trailing partial
    // frame is not written.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    EXPECT_EQ(sf_writef_int(file, justified.data(), frames), frames);
    sf_close(file);
}

AudioData<int32_t> readIntegerAudio(const std::string& path, int bits) {
    AudioData<int32_t> data;
    SNDFILE* file = openForReading(path, data.info);
    if (file != nullptr) {
        std::vector<int> justified(static_cast<size_t>(data.info.frames * data.info.channels));
        EXPECT_EQ(sf_readf_int(file, justified.data(), data.info.frames), data.info.frames);
        sf_close(file);
        for (const int sample : justified) {
            data.samples.push_back(sample >> shiftFor(bits));
        }
    }
    return data;
}

} // namespace kerrow::cli_test
