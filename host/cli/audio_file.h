#pragma once
// Audio files through libsndfile: WAV, AIFF and FLAC in, the same format out. Samples are
// floats with full scale at +-1.0; integer formats are scaled by the same power of two
// both ways, so that a sample read and written back unchanged is the same sample.

#include "host/cli/pending_file.h"

#include <sndfile.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kerrow::cli {

class AudioReader {
public:
    // Throws CliError for a file that cannot be read or is not WAV, AIFF or FLAC.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const SF_INFO& info() const { return info_; }
    int channels() const { return info_.channels; }
    // Fills whole interleaved frames; answers how many (0 at the end). Throws on a read error.
    size_t read(std::span<float> interleaved);

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    double scale_ = 1.0;
    std::vector<double> staging_;
};

class AudioWriter {
public:
    // OUT in the format, sample rate and channel count of `like`, under a temporary name
    // until finish(). Throws CliError when it cannot be made.
    AudioWriter(const std::string& destination, const SF_INFO& like);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Whole interleaved frames. In an integer format a sample beyond full scale is clipped
    // and counted.
    void write(std::span<const float> interleaved);
    // Closes the file and puts it in place.
    void finish();
    bool isInteger() const { return integer_; }
    int format() const { return info_.format; }
    int64_t clippedSamples() const { return clipped_; }

private:
    PendingFile pending_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    double scale_ = 1.0;
    bool integer_ = false;
    int64_t clipped_ = 0;
    std::vector<double> staging_;
};

// The format's name as libsndfile gives it, e.g. "Signed 16 bit PCM".
std::string subtypeName(int format);

// Tells stderr how many samples the writer clipped, if any.
void reportClipping(const AudioWriter& writer, const std::string& destination);

} // namespace kerrow::cli
