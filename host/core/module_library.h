#pragma once
// A library of this interface loaded by path, as the host loads one: only its two exports
// are reached, by name.

#include "boundary/library_interface.h"

#include <memory>
#include <string>

namespace kerrow::host {

class ModuleLibrary {
public:
    // Null with `error` set when the file cannot be loaded or lacks an export. A relative
    // `path` is taken from the current directory, in both builds.
    static std::unique_ptr<ModuleLibrary> load(const std::string& path, std::string& error);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    int32_t getModuleProperties(int32_t index, ModuleProperties* properties) const {
        return getModuleProperties_(index, properties);
    }
    void* makeModule(int32_t index, ModuleKind kind, HostCallback callback,
                     void* hostHandle) const {
        return makeModule_(index, static_cast<int32_t>(kind), callback, hostHandle);
    }
    void* makeModuleRaw(int32_t index, int32_t kind, HostCallback callback,
                        void* hostHandle) const {
        return makeModule_(index, kind, callback, hostHandle);
    }
    // The full path of the file really loaded.
    const std::string& path() const { return path_; }

private:
    ModuleLibrary() = default;

    void* handle_ = nullptr;
    std::string path_;
    GetModulePropertiesEntry getModuleProperties_ = nullptr;
    MakeModuleEntry makeModule_ = nullptr;
};

} // namespace kerrow::host
