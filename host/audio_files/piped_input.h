#pragma once
// IN from a pipe or FIFO, made readable by libsndfile. Its FLAC, CAF and RF64 readers go back
// in the file after the header, which a pipe cannot do (CAF then reads nothing, RF64 loses
// its last frames): those, and whatever an ID3 tag hides, are copied into a file first (one
// without a name, so nothing is left behind). The other kinds kerrow reads stream, through a
// pipe of our own that begins with the bytes looked at to tell; any other is refused before
// a decoder sees it.

#include <string>

namespace kerrow::audio_files {

class PipedInput {
public:
    // Takes `source` over. Throws ProgramError naming `name` when it cannot be read or is of no
    // kind kerrow reads.
    PipedInput(int source, const std::string& name);
    ~PipedInput();
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;

    // For libsndfile to read; stays ours.
    int descriptor() const { return readable_; }
    // Whether descriptor() is a file that can seek, whose start then says the kind.
    bool spooled() const { return kind_ == 0; }
    // The container the start names (containerOfStart), when streamed.
    int kind() const { return kind_; }

private:
    int readable_ = -1;
    int kind_ = 0;
};

// Whether a descriptor cannot seek: a pipe, a FIFO, a socket or a terminal.
bool cannotSeek(int descriptor);

} // namespace kerrow::audio_files
