#pragma once
// What a test library of the module interface exports around a probe: the real module with
// its output changed, and the real editor. Each library names its probe and says what it
// shows; the two entries are the same for all of them.

#include "boundary/library_interface.h"
#include "editor/gui_module.h"

#include <new>

namespace kerrow::cli_test {

struct ProbeName {
    const char* name;
    const char* id;
    const char* about;
};

inline int32_t probeProperties(int32_t index, ModuleProperties* p, const ProbeName& probe) {
    p->sdkVersion = kSdkVersion;
    if (index != 0) {
        return 0;
    }
    p->name = probe.name;
    p->id = probe.id;
    p->about = probe.about;
    p->flags = kModuleFlags;
    return 1;
}

template <class Probe>
void* makeProbe(int32_t index, int32_t kind, HostCallback callback, void* hostHandle) {
    if (index != 0) {
        return nullptr;
    }
    if (kind == 1) {
        auto* module = new (std::nothrow) Probe(callback, hostHandle);
        return module != nullptr ? module->record() : nullptr;
    }
    if (kind == 2) {
        auto* editor = new (std::nothrow) GuiModule(callback, hostHandle);
        return editor != nullptr ? editor->record() : nullptr;
    }
    return nullptr;
}

} // namespace kerrow::cli_test

// The library's two entries for `Probe`, named by `probe`.
#define KERROW_PROBE_LIBRARY(Probe, probe)                                                         \
    extern "C" __attribute__((visibility("default"))) int32_t getModuleProperties(                 \
        int32_t index, kerrow::ModuleProperties* p) {                                              \
        return kerrow::cli_test::probeProperties(index, p, probe);                                 \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) void* makeModule(                            \
        int32_t index, int32_t kind, kerrow::HostCallback callback, void* hostHandle) {            \
        return kerrow::cli_test::makeProbe<Probe>(index, kind, callback, hostHandle);              \
    }
