#pragma once
// --library PATH: the library of this interface that a subcommand loads. By default the
// kerrow.so built beside the program.

#include <CLI/CLI.hpp>

#include <string>

namespace kerrow::cli {

void addLibraryOption(CLI::App& command, std::string& path);

} // namespace kerrow::cli
