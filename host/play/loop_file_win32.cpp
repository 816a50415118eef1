#include "host/play/play_options.h"
#include "host/program/program_error.h"

namespace kerrow::play {

// --input is refused here whatever --record names.
bool recordsOver(const std::string&, const std::string&) {
    return false;
}

// No audio-file library is built for Windows here.
std::vector<float> readLoopFile(const std::string& path, int32_t&) {
    throw program::ProgramError("cannot read '" + path + "': --input needs the native build");
}

} // namespace kerrow::play
