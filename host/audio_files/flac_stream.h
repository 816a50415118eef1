#pragma once
// FLAC's samples through libFLAC, where libsndfile ends the stream at the first damaged frame
// (and says the file ends there). As the reference decoder's own recovery does: a frame whose
// checksum fails comes out as silence of its length, and a span lost with the stream's sync
// comes out as silence up to the next good frame, placed by the frame's own number; each is
// noted with where it lies and how long (a good frame of silence right after the damage is
// counted in it). The stream's end is where its last good frame ends:
// when the header gives a total and the file holds less, the reader says so as for any file
// cut short; without a total, damage at the very end cannot be told from an end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::audio_files {

struct DamagedSpan {
    int64_t first = 0;  // frame
    int64_t frames = 0; // how many came out as silence
};

class FlacStream {
public:
    // Reads the seekable file `descriptor` (not taken over) from its start. Throws
    // program::ProgramError naming `path` when libFLAC cannot start on it.
    FlacStream(int descriptor, const std::string& path);
    ~FlacStream();
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // Up to `frames` interleaved frames of `channels` samples, each held to the left of a
    // 32-bit word as libsndfile's int reads give them; answers how many, 0 at the end.
    size_t read(int32_t* out, size_t frames);
    // The damaged spans met since the last call.
    std::vector<DamagedSpan> takeDamage();

    struct Decoder;

private:
    std::unique_ptr<Decoder> decoder_;
};

} // namespace kerrow::audio_files
