#include "host/audio_files/removal_on_signal.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace kerrow::audio_files {

namespace {

// Room for the temporary files of as many files as kerrow shapes at once.
constexpr int kSlots = 512;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Fixed storage, never freed: the handler may read a path while the program forgets it.
char paths[kSlots][PATH_MAX];
std::atomic<bool> listed[kSlots];

extern "C" void removeListedAndDie(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (listed[slot].load(std::memory_order_acquire)) {
            unlink(paths[slot]);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    for (const int signal : kSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        // Started under nohup or in the background with SIGINT ignored: stay that way.
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = removeListedAndDie;
        sigemptyset(&handler.sa_mask);
        for (const int blocked : kSignals) {
            sigaddset(&handler.sa_mask, blocked);
        }
        sigaction(signal, &handler, nullptr);
    }
}

} // namespace

int removeOnSignal(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    static std::mutex taking;
    const std::lock_guard lock(taking);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!listed[slot].load(std::memory_order_relaxed) && path.size() < PATH_MAX) {
            std::memcpy(paths[slot], path.c_str(), path.size() + 1);
            listed[slot].store(true, std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

void forgetOnSignal(int slot) {
    if (slot >= 0) {
        listed[slot].store(false, std::memory_order_release);
    }
}

} // namespace kerrow::audio_files
