#pragma once
// Every subcommand lives in a file of its own, adds itself to the program's parser and hands
// back what runs it once the command line has been read.

#include "host/program/program_options.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace kerrow::extensions {

struct Command {
    CLI::App* app = nullptr;
    // Throws ProgramError for anything the user has to hear of, UsageError for a command line
    // found wrong only once read.
    std::function<void(const program::ProgramOptions&)> run;
};

} // namespace kerrow::extensions
