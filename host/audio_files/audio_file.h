#pragma once
// Audio files through libsndfile, in the containers audio_format.h names. Samples are
// floats with full scale at +-1.0, one span per channel; integer formats are scaled by the
// same power of two both ways (sample_codec.h), so that a sample read and written back
// unchanged is the same sample.

#include "host/audio_files/flac_stream.h"
#include "host/audio_files/pending_file.h"
#include "host/audio_files/piped_input.h"
#include "host/audio_files/sample_codec.h"
#include "host/program/program_options.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kerrow::audio_files {

// What a file says besides its samples and that OUT keeps: libsndfile's strings (title,
// artist, comment, ...) and the channel map (a WAV's channel mask).
struct AudioTags {
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text
    std::vector<int> channelMap;                      // SF_CHANNEL_MAP_*, empty for none
};

class AudioReader {
public:
    // "-" reads standard input. Throws ProgramError for a file that cannot be read or is of a
    // kind kerrow does not read. Warnings go to stderr unless `verbosity` is Quiet.
    explicit AudioReader(const std::string& path,
                         program::Verbosity verbosity = program::Verbosity::Normal);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const SF_INFO& info() const { return info_; }
    int channels() const { return info_.channels; }
    AudioTags tags() const;
    // Fills the first `frames` samples of every channel, fewer only at the end; answers how
    // many (0 at the end). A file that ends before its header says it should is read as far
    // as it goes, with a warning on stderr. Throws on a read error of the system.
    size_t read(std::span<float* const> channels, size_t frames);

private:
    size_t readSome(std::span<float* const> channels, size_t frames);
    void warnOfEarlyEnd(const std::string& detail);
    sf_count_t readFlac(size_t frames);
    void warnOfDamage();

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::unique_ptr<PipedInput> piped_; // standard input or a FIFO that cannot seek
    std::unique_ptr<FlacStream> flac_;  // FLAC's samples, past damaged frames
    SampleLayout layout_;
    int64_t framesRead_ = 0;
    bool endedEarly_ = false;
    program::Verbosity verbosity_;
    std::vector<float*> cursor_;
    std::vector<int16_t> shorts_; // the staging buffer of the layout's codec
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
    std::vector<double> doubles_;
};

class AudioWriter {
public:
    // OUT in the format, sample rate and channel count of `like`, written in full only at
    // finish() (see pending_file.h). Throws ProgramError when it cannot be made, or when it
    // exists and may not be replaced.
    AudioWriter(const std::string& destination, const SF_INFO& like, const AudioTags& tags = {},
                bool mayReplace = true);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // The first `frames` samples of every channel. In an integer format a sample beyond full
    // scale is clipped and counted.
    void write(std::span<const float* const> channels, size_t frames);
    // Whole interleaved frames, likewise.
    void write(std::span<const float> interleaved);
    // Takes room on disk for about `frames` frames now, where the format's size is plain
    // arithmetic (see PendingFile::reserve); a guess that is wrong costs nothing.
    void reserve(int64_t frames);
    // Closes the file and puts it in place.
    void finish();
    int format() const { return info_.format; }
    int64_t clippedSamples() const { return clipped_; }

private:
    template <class Sample> void put(const std::vector<Sample>& samples, sf_count_t frames);

    PendingFile pending_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    SampleLayout layout_;
    bool integer_ = false;
    int64_t clipped_ = 0;
    int64_t framesWritten_ = 0;
    int64_t frameBytes_ = 0;      // of the samples, once reserve() has found it plain arithmetic
    std::vector<int16_t> shorts_; // the staging buffer of the layout's codec
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
    std::vector<double> doubles_;
};

// Tells stderr how many samples the writer clipped, if any.
void reportClipping(const program::ProgramOptions& program, const AudioWriter& writer,
                    const std::string& destination);

} // namespace kerrow::audio_files
