#pragma once
// The window of kerrow play, one for each build: SDL natively, a Win32 window on Windows.

#include "host/play/play_run.h"

#include <string>

namespace kerrow::play {

// The library file beside the program.
std::string defaultLibraryPath();

// Shows the window, plays until Escape or the window is closed, and stops the sound.
void runWindow(PlayRun& run);

// The whole of kerrow play: loads the library and plays until the window closes. Throws
// ProgramError or std::runtime_error.
void play(const PlayOptions& options);

} // namespace kerrow::play
