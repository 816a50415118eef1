#include "host/core/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kerrow::host {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* openLibrary(const std::string& path, std::string& error) {
    // A bare name would be searched for on the library path; a path is meant literally.
    const std::string literal = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(literal.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path;
    }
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
    void* handle = openLibrary(path, error);
    if (handle == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->handle_ = handle;
    library->path_ = path;
    library->getModuleProperties_ =
        reinterpret_cast<GetModulePropertiesEntry>(findSymbol(handle, kGetModulePropertiesName));
    library->makeModule_ = reinterpret_cast<MakeModuleEntry>(findSymbol(handle, kMakeModuleName));
    if (library->getModuleProperties_ == nullptr || library->makeModule_ == nullptr) {
        error =
            path + " does not export " +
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
