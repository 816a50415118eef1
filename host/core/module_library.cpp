#include "host/core/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#endif

namespace kerrow::host {

namespace {

#if defined(_WIN32)
// LoadLibrary searches the program's own folder before the current one, so a relative name
// could load the library beside the program instead of the file meant: only full paths go
// in. Its own imports are then looked for beside it, as for any plug-in.
void* openLibrary(const std::string& path, std::string& error, std::string& loaded) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error = "cannot find the full path of " + path;
        return nullptr;
    }
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error =
            "cannot load " + std::string(full) + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    char name[MAX_PATH];
    const DWORD named = GetModuleFileNameA(module, name, sizeof name);
    loaded = named > 0 && named < sizeof name ? std::string(name, named) : std::string(full);
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* openLibrary(const std::string& path, std::string& error, std::string& loaded) {
    // A bare name would be searched for on the library path; a path is meant literally.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(path, ignored).lexically_normal();
    void* library = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + full.string();
        return nullptr;
    }
    const link_map* map = nullptr;
    loaded = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name[0] != 0
                 ? map->l_name
                 : full.string();
    return library;
}
void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
void closeLibrary(void* library) {
    dlclose(library);
}
#endif

} // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::load(const std::string& path, std::string& error) {
    std::string loaded;
    void* handle = openLibrary(path, error, loaded);
    if (handle == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->handle_ = handle;
    library->path_ = loaded;
    library->getModuleProperties_ =
        reinterpret_cast<GetModulePropertiesEntry>(findSymbol(handle, kGetModulePropertiesName));
    library->makeModule_ = reinterpret_cast<MakeModuleEntry>(findSymbol(handle, kMakeModuleName));
    if (library->getModuleProperties_ == nullptr || library->makeModule_ == nullptr) {
        error =
            loaded + " does not export " +
            (library->getModuleProperties_ == nullptr ? kGetModulePropertiesName : kMakeModuleName);
        return nullptr;
    }
    return library;
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
    }
}

} // namespace kerrow::host
