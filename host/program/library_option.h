#pragma once
// --library PATH: the library of this interface that a subcommand loads. By default the
// kerrow.so built beside the program.

#include "host/core/module_library.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace kerrow::program {

void addLibraryOption(CLI::App& command, std::string& path);

// The library loaded as a host loads it, checked to offer a module at index 0. Throws
// ProgramError naming the path and the reason.
std::unique_ptr<host::ModuleLibrary> loadLibrary(const std::string& path);

} // namespace kerrow::program
