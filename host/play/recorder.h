#pragma once
// --record FILE: what was played, as a mono WAV of 32-bit floats, put in place at finish().

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kerrow::play {

class Recorder {
public:
    // Throws ProgramError when the file cannot be made.
    Recorder(const std::string& path, int32_t sampleRate);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void write(std::span<const float> samples);
    void finish();

private:
    struct File;
    std::unique_ptr<File> file_;
};

} // namespace kerrow::play
