#pragma once
// Heavy libraries (Cairo, libpng, fontconfig, SDL2, FFTW, libsoxr, ...) are linked only into
// extensions: shared objects built beside `kerrow` (installed in ../lib/kerrow/) and loaded
// the first time something needs one, so that a command that does not use them starts without
// them. An extension is named NAME and lives in the file kerrow-NAME.so. It exports
// kerrowExtensionAbi(), answering kExtensionAbi, and then whatever it offers: the subcommands
// it brings through kerrowAddCommands (named in its kerrow_add_extension call, from which the
// build writes the table the program reads), or functions of its own that the caller looks up.

#include "host/program/program_options.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#define KERROW_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))

namespace kerrow::extensions {

// Changed whenever what passes between the program and an extension changes, so that a stale
// extension is refused rather than called with the wrong records.
inline constexpr int kExtensionAbi = 3;

// A subcommand, the program's own or an extension's: it adds itself to the program's parser
// and hands back what runs it once the command line has been read.
struct Command {
    CLI::App* app = nullptr;
    // Throws ProgramError for anything the user has to hear of, UsageError for a command line
    // found wrong only once read.
    std::function<void(const program::ProgramOptions&)> run;
};

// What an extension that brings subcommands exports as kerrowAddCommands.
using AddCommandsEntry = void(CLI::App& program, std::vector<Command>& commands);

// The address of `symbol` in the extension, loading it on first use; it stays loaded until
// the program ends. Throws ProgramError when the extension cannot be found or loaded, is stale,
// or lacks the symbol.
void* extensionSymbol(const std::string& name, const char* symbol);

template <class Function> Function* extensionFunction(const std::string& name, const char* symbol) {
    return reinterpret_cast<Function*>(extensionSymbol(name, symbol));
}

// The first word that is not an option: the subcommand the user meant, or none.
std::string_view namedCommand(int argc, const char* const* argv);

// Adds the subcommands that extensions bring. Only the extension of the subcommand named on
// the command line is loaded; none for a subcommand of the program's own, and all of them
// when no known subcommand is named (help, usage, a mistyped name).
void addExtensionCommands(CLI::App& program, std::vector<Command>& commands, int argc,
                          const char* const* argv);

} // namespace kerrow::extensions
