// ALSA writes its own lines on stderr for every step of a failed search for a device.
// Its error hook takes them instead: they are dropped, and the first, which names the
// cause, is kept for the one line the player says. Native only.
#pragma once

#include <string>

namespace kerrow::play {

// Hooks the libasound that SDL will load (one soname, one copy in the process), if there
// is one, and forgets what ALSA said before; called again before the step whose failure
// is to be explained. Not while ALSA may be reporting from another thread.
void quietAlsa();

// The first message ALSA gave since quietAlsa, or "".
std::string firstAlsaMessage();

} // namespace kerrow::play
