/*
 * The handler only stores the first signal's number; the program polls it with stopSignal(),
 * completes its work, then calls endAsSignalled().
 */
#include "host/play/stop_signals.h"

#include <atomic>
#include <csignal>

namespace kerrow::play {

namespace {

std::atomic<int> asked{0};

#ifdef SIGHUP
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM};
#endif

extern "C" void askToStop(int signal) {
    int none = 0;
    // Only the first signal finds 0 here. A later one gets its default action back and is raised
    // again.
    if (!asked.compare_exchange_strong(none, signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace

void stopOnSignals() {
    for (const int signal : kSignals) {
        // Started under nohup or in the background with SIGINT ignored: stay that way.
        if (std::signal(signal, askToStop) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
}

int stopSignal() {
    return asked.load(std::memory_order_relaxed);
}

void endAsSignalled() {
    if (const int signal = stopSignal(); signal != 0) {
        // Without this, raise() would only run askToStop() again.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace kerrow::play
