#pragma once
// --record FILE: what was played, as a mono WAV of 32-bit floats, put in place at finish().
// A write that fails (a full disk) ends the recording there: finish() still puts what was
// written in place, a valid file.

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
    // Why the recording stopped before finish(), or empty.
    const std::string& failure() const;

private:
    struct File;
    std::unique_ptr<File> file_;
};

} // namespace kerrow::play
