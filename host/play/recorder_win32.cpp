/*
 * Builds the WAV by hand in a temporary file beside the destination. The constructor puts down a
 * header that counts no samples, write() appends behind it and keeps the count, and finish() goes
 * back to fill in the sizes, then moves the file to its real name. While `out` is open the
 * recording is unfinished, which is how the destructor knows to delete the temporary file.
 */
#include "host/play/recorder.h"

#include "host/program/program_error.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace kerrow::play {

// No audio-file library is built for Windows here; a float WAV is a header and the samples.
struct Recorder::File {
    std::string destination;
    std::string temporary;
    std::FILE* out = nullptr;
    int32_t sampleRate = 0;
    uint32_t samples = 0;
};

namespace {

// Lowest byte first, as RIFF stores numbers: 44100, or 0xAC44, is written as 44 AC 00 00.
void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void put16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

// RIFF/WAVE, format 3 (IEEE float), one channel of 32 bits.
void writeHeader(std::FILE* out, int32_t sampleRate, uint32_t samples) {
    unsigned char header[44] = {};
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file, so 44 - 8 = 36 plus the data: 100
    // samples give 436.
    put32(header + 4, 36 + samples * 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 3);
    put16(header + 22, 1);
    put32(header + 24, static_cast<uint32_t>(sampleRate));
    put32(header + 28, static_cast<uint32_t>(sampleRate) * 4);
    put16(header + 32, 4);
    put16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, samples * 4);
    // The header is 44 bytes both times, so writing it again leaves the samples behind it
    // untouched.
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, out);
}

} // namespace

Recorder::Recorder(const std::string& path, int32_t sampleRate) : file_(std::make_unique<File>()) {
    file_->destination = path;
    file_->temporary = path + ".part";
    file_->sampleRate = sampleRate;
    file_->out = std::fopen(file_->temporary.c_str(), "wb");
    if (file_->out == nullptr) {
        throw program::ProgramError("cannot write '" + path + "': " + std::strerror(errno));
    }
    writeHeader(file_->out, sampleRate, 0);
}

Recorder::~Recorder() {
    if (file_->out != nullptr) {
        std::fclose(file_->out);
        std::remove(file_->temporary.c_str());
    }
}

void Recorder::write(std::span<const float> samples) {
    // Little-endian floats, as the machine holds them.
    std::fwrite(samples.data(), sizeof(float), samples.size(), file_->out);
    file_->samples += static_cast<uint32_t>(samples.size());
}

const std::string& Recorder::failure() const {
    static const std::string none;
    return none;
}

void Recorder::finish() {
    writeHeader(file_->out, file_->sampleRate, file_->samples);
    const bool written = std::ferror(file_->out) == 0;
    // Closed before the move, since Windows will not rename a file that is open this way.
    std::fclose(file_->out);
    // Cleared before the throw below, so that the destructor does not close the stream a second
    // time.
    file_->out = nullptr;
    if (!written || MoveFileExA(file_->temporary.c_str(), file_->destination.c_str(),
                                MOVEFILE_REPLACE_EXISTING) == 0) {
        std::remove(file_->temporary.c_str());
        throw program::ProgramError("cannot write '" + file_->destination + "'");
    }
}

} // namespace kerrow::play
