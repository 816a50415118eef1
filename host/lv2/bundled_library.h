#pragma once
// Kerrow's library travels inside the bundle, beside the plug-in and its UI; nothing else is
// ever loaded.

#include "host/core/module_library.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace kerrow::lv2 {

// The bundle's kerrow.so; throws std::runtime_error saying why it could not be loaded. A host
// may give the bundle's path with or without its last slash.
inline std::unique_ptr<host::ModuleLibrary> loadBundledLibrary(const char* bundlePath) {
    std::string path = bundlePath != nullptr ? bundlePath : "";
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    std::string error;
    auto library = host::ModuleLibrary::load(path + "kerrow.so", error);
    if (library == nullptr) {
        throw std::runtime_error(error);
    }
    return library;
}

} // namespace kerrow::lv2
