#pragma once
// The library file this build made, loaded once per test program by the path the build gave.

#include "host/core/module_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kerrow::testing {

inline const host::ModuleLibrary& libraryFile() {
    static const std::unique_ptr<host::ModuleLibrary> library = [] {
        std::string error;
        auto loaded = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
        if (loaded == nullptr) {
            // Nothing in the program can run without it.
            ADD_FAILURE() << "cannot load " << KERROW_LIBRARY_PATH << ": " << error;
            std::abort();
        }
        return loaded;
    }();
    return *library;
}

} // namespace kerrow::testing
