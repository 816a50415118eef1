#pragma once
// The library's two exports and the record the host passes to the first of them.

#include "frame/host_callback.h"

#include <cstddef>
#include <cstdint>

namespace kerrow {

// The host owns it; the library fills some words and leaves the others alone.
struct ModuleProperties {
    const char* name;   // display name, a constant of the library
    const char* id;     // unique identifier
    const char* about;  // one line of credit
    int32_t reserved3;  // the host's; never written
    int32_t flags;      // kModuleFlags
    int32_t sdkVersion; // kSdkVersion, written whatever the index
};

inline constexpr int32_t kSdkVersion = 2230;
inline constexpr int32_t kModuleFlags = 256;

// `kind` argument of makeModule.
enum class ModuleKind : int32_t { Audio = 1, Editor = 2 };

extern "C" {
// Answers 1 when the record was filled, 0 when the library has no module at `index`.
typedef int32_t(KERROW_CDECL* GetModulePropertiesEntry)(int32_t index,
                                                        ModuleProperties* properties);
// Answers the new object's host-facing record (PlugRecord or GuiPlugRecord), or null.
typedef void*(KERROW_CDECL* MakeModuleEntry)(int32_t index, int32_t kind, HostCallback callback,
                                             void* hostHandle);
}

inline constexpr const char* kGetModulePropertiesName = "getModuleProperties";
inline constexpr const char* kMakeModuleName = "makeModule";

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ModuleProperties) == 24 && offsetof(ModuleProperties, sdkVersion) == 20);
#endif

} // namespace kerrow
