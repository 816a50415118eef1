#pragma once
// kerrow play ends on SIGINT, SIGTERM and SIGHUP as it ends on Escape: the window closes at
// its next turn and the recording is put in place whole. Then the program ends as the signal
// would have ended it. A second signal before that ends it at once.

namespace kerrow::play {

void stopOnSignals();
// The signal that asked to stop, or 0.
int stopSignal();
// After the recording is safe: ends the program by the signal that asked, if one did.
void endAsSignalled();

} // namespace kerrow::play
