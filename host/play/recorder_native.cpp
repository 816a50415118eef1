/*
 * Hands the samples to the audio library's writer. The first ProgramError thrown by a write is
 * kept as text, and from then on write() returns at once.
 */
#include "host/play/recorder.h"

#include "host/audio_files/audio_file.h"
#include "host/program/program_error.h"

namespace kerrow::play {

struct Recorder::File {
    File(const std::string& path, const SF_INFO& info) : writer(path, info) {}
    audio_files::AudioWriter writer;
    std::string failure;
};

namespace {

SF_INFO monoFloatWav(int32_t sampleRate) {
    // The empty braces zero the whole struct, so the fields not set below reach the writer as 0.
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    info.channels = 1;
    info.samplerate = sampleRate;
    return info;
}

} // namespace

Recorder::Recorder(const std::string& path, int32_t sampleRate)
    : file_(std::make_unique<File>(path, monoFloatWav(sampleRate))) {}

Recorder::~Recorder() = default;

void Recorder::write(std::span<const float> samples) {
    if (!file_->failure.empty()) {
        return;
    }
    try {
        file_->writer.write(samples);
    } catch (const program::ProgramError& error) {
        // Copied into a string, because what() points into an exception that is gone after this
        // block.
        file_->failure = error.what();
    }
}

const std::string& Recorder::failure() const {
    return file_->failure;
}

void Recorder::finish() {
    file_->writer.finish();
}

} // namespace kerrow::play
