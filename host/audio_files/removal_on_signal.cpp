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
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Fixed storage, never freed: the handler may read a path while the program forgets it.
char paths[kSlots][PATH_MAX];
std::atomic<bool> listed[kSlots];
std::atomic<int> holders{0};
std::atomic<int> heldSignal{0};

[[noreturn]] void removeListedAndDie(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (listed[slot].load(std::memory_order_acquire)) {
            unlink(paths[slot]);
        }
    }
    std::signal(signal, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    std::raise(signal);
    _exit(128 + signal); // not reached: the default action of these signals ends the program
}

extern "C" void onTerminatingSignal(int signal) {
    if (holders.load(std::memory_order_acquire) > 0) {
        int none = 0;
        heldSignal.compare_exchange_strong(none, signal);
        // The holder may have let go between the two loads: then no one else will act.
        if (holders.load(std::memory_order_acquire) > 0) {
            return;
        }
    }
    removeListedAndDie(signal);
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
        handler.sa_handler = onTerminatingSignal;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (const int blocked : kSignals) {
            sigaddset(&handler.sa_mask, blocked);
        }
        sigaction(signal, &handler, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

void guardSignals() {
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
}

int removeOnSignal(const std::string& path) {
    guardSignals();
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

SignalsHeld::SignalsHeld() {
    guardSignals();
    holders.fetch_add(1, std::memory_order_acq_rel);
}

SignalsHeld::~SignalsHeld() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (const int signal = heldSignal.exchange(0); signal != 0) {
            removeListedAndDie(signal);
        }
    }
}

} // namespace kerrow::audio_files
