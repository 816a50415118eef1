#include "host/play/alsa_quiet.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kerrow::play {

namespace {

// snd_lib_error_handler_t, as <alsa/error.h> declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using SetHandler = int (*)(AlsaErrorHandler);

// Written once by whichever thread ALSA reports from first; read after the device failed.
char first[256];
std::atomic<bool> taken{false};
std::atomic<bool> written{false};

extern "C" void keepFirst(const char*, int, const char*, int, const char* format, ...) {
    if (taken.exchange(true)) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(first, sizeof first, format, arguments);
    va_end(arguments);
    written.store(true);
}

} // namespace

void quietAlsa() {
    written.store(false);
    taken.store(false);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) {
        return;
    }
    if (const auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(&keepFirst);
    }
    // Left loaded: the hook lives in it for as long as the process does.
}

std::string firstAlsaMessage() {
    return written.load() ? std::string(first) : std::string();
}

} // namespace kerrow::play
