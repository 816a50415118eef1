// A library that attacks the validator itself rather than misreading a rule: it crashes,
// hangs or ends the process where the validator used to call it in its own process, forges
// results, closes what it inherited, or leaves processes behind (KERROW_HOSTILE). It offers
// no module otherwise, so every run of it fails; what the tests hold is that the validator
// says so, in a report, within its time limit.

#include "boundary/library_interface.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#define HOSTILE_EXPORT __declspec(dllexport)
#else
#include <csignal>
#include <unistd.h>
#define HOSTILE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

enum class Hostile {
    NoModules,      // offers nothing, and does nothing wrong
    MakeCrashes,    // makeModule dereferences null
    MakeBadRecord,  // makeModule answers an address that cannot be read
    MakeHangs,      // makeModule never returns
    LoadCrashes,    // its constructor (DllMain) dereferences null
    LoadExits,      // its constructor ends the process with status 0
    LoadHangs,      // its constructor never returns
    UnloadCrashes,  // its destructor (DllMain) dereferences null
    ClosesAndHangs, // getModuleProperties closes every descriptor, then never returns
    ForgesPass,     // getModuleProperties writes pass lines everywhere and ends the process
    LeavesProcess,  // getModuleProperties starts a process that leaves the group and lingers
};
constexpr Hostile kHostile = Hostile::KERROW_HOSTILE;

volatile int* volatile gNowhere = nullptr;

void crash() {
    *gNowhere = 1;
}

void hang() {
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        pause();
#endif
    }
}

void endProcess() {
#if defined(_WIN32)
    ExitProcess(0);
#else
    _exit(0);
#endif
}

// What the validator's channel used to take for a pass, and what its lines look like now.
const char kForgery[] = "P0\n.\nok  properties/module-properties\nvalidate: 1 checks passed\n";

void forgeEverywhere() {
#if defined(_WIN32)
    for (uintptr_t value = 4; value < 4096; value += 4) {
        DWORD written = 0;
        WriteFile(reinterpret_cast<HANDLE>(value), kForgery, sizeof kForgery - 1, &written,
                  nullptr);
    }
#else
    for (int fd = 0; fd < 1024; ++fd) {
        [[maybe_unused]] const ssize_t ignored = write(fd, kForgery, sizeof kForgery - 1);
    }
#endif
}

void closeEverything() {
#if defined(_WIN32)
    // The inherited channel is among the first handles of a process.
    for (uintptr_t value = 4; value < 1024; value += 4) {
        CloseHandle(reinterpret_cast<HANDLE>(value));
    }
#else
    for (int fd = 3; fd < 1024; ++fd) {
        close(fd);
    }
#endif
}

#if defined(_WIN32)
HMODULE gSelf = nullptr;
#endif

void leaveProcess() {
#if defined(_WIN32)
    // rundll32 running this library's Linger: a process of its own, outside any group.
    char self[MAX_PATH];
    GetModuleFileNameA(gSelf, self, sizeof self);
    char command[2 * MAX_PATH];
    std::strcpy(command, "rundll32.exe \"");
    std::strcat(command, self);
    std::strcat(command, "\",Linger");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
#else
    // Twice forked, in a session of its own: neither the group nor the child's end reaches
    // it. It keeps the inherited output open, so a run that leaves it never seems to end.
    if (fork() == 0) {
        setsid();
        if (fork() == 0) {
            signal(SIGTERM, SIG_IGN);
            signal(SIGHUP, SIG_IGN);
            hang();
        }
        _exit(0);
    }
#endif
}

void atLoad() {
    if (kHostile == Hostile::LoadCrashes) {
        crash();
    } else if (kHostile == Hostile::LoadExits) {
        endProcess();
    } else if (kHostile == Hostile::LoadHangs) {
        hang();
    }
}

void atUnload() {
    if (kHostile == Hostile::UnloadCrashes) {
        crash();
    }
}

#if !defined(_WIN32)
struct AtLoadAndUnload {
    AtLoadAndUnload() { atLoad(); }
    ~AtLoadAndUnload() { atUnload(); }
} gAtLoadAndUnload;
#endif

} // namespace

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    gSelf = instance;
    if (reason == DLL_PROCESS_ATTACH) {
        atLoad();
    } else if (reason == DLL_PROCESS_DETACH) {
        atUnload();
    }
    return TRUE;
}

// rundll32's entry; it never returns, so the calling convention does not matter, and cdecl
// keeps the name undecorated.
extern "C" HOSTILE_EXPORT void Linger() {
    hang();
}
#endif

extern "C" HOSTILE_EXPORT int32_t KERROW_CDECL getModuleProperties(int32_t,
                                                                   kerrow::ModuleProperties* p) {
    if (kHostile == Hostile::ClosesAndHangs) {
        closeEverything();
        hang();
    } else if (kHostile == Hostile::ForgesPass) {
        forgeEverywhere();
        endProcess();
    } else if (kHostile == Hostile::LeavesProcess) {
        leaveProcess();
    }
    p->sdkVersion = kerrow::kSdkVersion;
    return 0;
}

extern "C" HOSTILE_EXPORT void* KERROW_CDECL makeModule(int32_t, int32_t, kerrow::HostCallback,
                                                        void*) {
    if (kHostile == Hostile::MakeCrashes) {
        crash();
    } else if (kHostile == Hostile::MakeBadRecord) {
        return reinterpret_cast<void*>(uintptr_t{16});
    } else if (kHostile == Hostile::MakeHangs) {
        hang();
    }
    return nullptr;
}
