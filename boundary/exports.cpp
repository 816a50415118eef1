// The only two symbols the library exports.
#include "boundary/library_interface.h"
#include "editor/gui_module.h"
#include "shaper/module.h"

#include <new>

#if defined(_WIN32)
#define KERROW_EXPORT __declspec(dllexport)
#else
// Keeps the symbol exported even where the build hides symbols by default.
#define KERROW_EXPORT __attribute__((visibility("default")))
#endif

namespace {
constexpr const char* kName = "Kerrow";
constexpr const char* kId = "tz_kerrow";
constexpr const char* kAbout = "Kerrow wave shaper, by the Kerrow developers";
} // namespace

extern "C" KERROW_EXPORT int32_t KERROW_CDECL
getModuleProperties(int32_t index, kerrow::ModuleProperties* properties) {
    // Written before the index is checked, so a call with index 1 still receives the version,
    // though it returns 0 and leaves the other fields untouched.
    properties->sdkVersion = kerrow::kSdkVersion;
    if (index != 0) {
        return 0;
    }
    // These point at string literals, which stay valid only while the library is loaded.
    properties->name = kName;
    properties->id = kId;
    properties->about = kAbout;
    properties->flags = kerrow::kModuleFlags;
    return 1;
}

extern "C" KERROW_EXPORT void* KERROW_CDECL makeModule(int32_t index, int32_t kind,
                                                       kerrow::HostCallback callback,
                                                       void* hostHandle) {
    if (index != 0) {
        return nullptr;
    }
    // No exception may cross into the host: an object that cannot be made is a null answer.
    switch (static_cast<kerrow::ModuleKind>(kind)) {
    case kerrow::ModuleKind::Audio:
        // A failed allocation gives null here and falls through to the null return. On success the
        // caller gets the object's record, not the object's own address, and nothing here keeps a
        // pointer to either.
        if (auto* module = new (std::nothrow) kerrow::Module(callback, hostHandle)) {
            return module->record();
        }
        return nullptr;
    case kerrow::ModuleKind::Editor:
        if (auto* editor = new (std::nothrow) kerrow::GuiModule(callback, hostHandle)) {
            return editor->record();
        }
        return nullptr;
    }
    // Reached when kind matches neither enumerator, as the cast does not check its value.
    return nullptr;
}
