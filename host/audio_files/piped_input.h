#pragma once
// IN from a pipe or FIFO, made readable by libsndfile. Its FLAC decoder goes back to the
// start of the file after the header, which a pipe cannot do: FLAC is copied into a file
// first (one without a name, so nothing is left behind). Anything else streams, through a
// pipe of our own that begins with the bytes looked at to tell.

#include <string>

namespace kerrow::audio_files {

class PipedInput {
public:
    // Takes `source` over. Throws ProgramError naming `name` when it cannot be read.
    PipedInput(int source, const std::string& name);
    ~PipedInput();
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;

    // For libsndfile to read; stays ours.
    int descriptor() const { return readable_; }

private:
    int readable_ = -1;
};

// Whether a descriptor cannot seek: a pipe, a FIFO, a socket or a terminal.
bool cannotSeek(int descriptor);

} // namespace kerrow::audio_files
