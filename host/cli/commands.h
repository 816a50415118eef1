#pragma once
// Every subcommand lives in a file of its own, adds itself to the program's parser and hands
// back what runs it once the command line has been read.

#include <CLI/CLI.hpp>

#include <functional>

namespace kerrow::cli {

struct Command {
    CLI::App* app = nullptr;
    std::function<void()> run; // throws CliError for anything the user has to hear of
};

Command addShapeCommand(CLI::App& program);
Command addViewCommand(CLI::App& program);
Command addEditCommand(CLI::App& program);
Command addPlotCommand(CLI::App& program);
Command addPresetsCommand(CLI::App& program);
Command addGenerateCommand(CLI::App& program);
Command addValidateCommand(CLI::App& program);

} // namespace kerrow::cli
