#pragma once
// Temporary files that an interrupted run must not leave behind: on SIGINT, SIGTERM or
// SIGHUP each one still listed is removed before the signal ends the program as it would
// have without us.

#include <string>

namespace kerrow::audio_files {

// Lists `path` until forgetOnSignal(slot); answers the slot, or -1 when every slot is taken
// (the file is then only removed on a normal exit).
int removeOnSignal(const std::string& path);
void forgetOnSignal(int slot);

} // namespace kerrow::audio_files
