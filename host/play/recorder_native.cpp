#include "host/play/recorder.h"

#include "host/audio_files/audio_file.h"

namespace kerrow::play {

struct Recorder::File {
    File(const std::string& path, const SF_INFO& info) : writer(path, info) {}
    audio_files::AudioWriter writer;
};

namespace {

SF_INFO monoFloatWav(int32_t sampleRate) {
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
    file_->writer.write(samples);
}

void Recorder::finish() {
    file_->writer.finish();
}

} // namespace kerrow::play
