#pragma once
// Temporary files that an interrupted run must not leave behind: on SIGINT, SIGTERM, SIGHUP
// or SIGQUIT each one still listed is removed before the signal ends the program as it would
// have without us. While a file is being filled in place the signal waits, so that the file
// is left whole: old or new, never part of each. A file grown past the size limit is a write
// error (EFBIG), not a death by SIGXFSZ.

#include <string>

namespace kerrow::audio_files {

// Takes over the signals above (those not ignored); idempotent, and done by the calls below.
void guardSignals();

// Lists `path` until forgetOnSignal(slot); answers the slot, or -1 when every slot is taken
// (the file is then only removed on a normal exit).
int removeOnSignal(const std::string& path);
void forgetOnSignal(int slot);

// While one lives, a terminating signal is held back; the last to go acts on it.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

} // namespace kerrow::audio_files
