/*
 * Brings in subcommands that live in shared libraries, loading as few of them as the command line
 * allows. addExtensionCommands takes the first argument that is not an option as the wanted
 * command and chooses the extensions from the build's table. For each, addCommandsOf calls its
 * entry function and checks what it added. openExtension does the loading, checks the library's
 * ABI number and keeps the handle, so the code behind each command's run stays loaded.
 */
#include "host/extensions/extension.h"

#include "host/core/program_files.h"
#include "host/program/program_error.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string_view>

namespace kerrow::extensions {

namespace {

// Which subcommand lives in which extension, as the build names them: the program must know
// without loading any.
struct CommandHome {
    std::string_view command;
    const char* extension;
};
#include "extension_commands.inc"

// Loads a library once and returns the kept handle afterwards. A failed load is not remembered, so
// a later call tries again.
void* openExtension(const std::string& name) {
    static std::map<std::string, void*> loaded;
    if (const auto found = loaded.find(name); found != loaded.end()) {
        return found->second;
    }
    const std::filesystem::path path = host::programFile("kerrow-" + name + ".so");
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than at some
    // later call. RTLD_LOCAL keeps the extensions' symbols apart, since they export entry
    // functions of the same names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw program::ProgramError("cannot load the " + name +
                                    " extension: " + (why != nullptr ? why : path.string()));
    }
    using AbiEntry = int();
    // Checked before any other function of the library is called: C++ objects such as CLI::App and
    // Command cross this border, and both sides must agree on their layout.
    auto* abi = reinterpret_cast<AbiEntry*>(dlsym(handle, "kerrowExtensionAbi"));
    if (abi == nullptr || abi() != kExtensionAbi) {
        dlclose(handle);
        throw program::ProgramError("cannot use the " + name + " extension '" + path.string() +
                                    "': it was built for another version of kerrow");
    }
    return loaded[name] = handle;
}

// Asks the parser's own check_name, so that aliases and its case rules count as they will when the
// command line is read.
bool namesCommand(const std::vector<Command>& commands, std::string_view name) {
    return std::ranges::any_of(
        commands, [&](const Command& c) { return c.app->check_name(std::string(name)); });
}

// The subcommands `extension` brings, held to the ones its build names.
void addCommandsOf(const char* extension, CLI::App& program, std::vector<Command>& commands) {
    // Commands from this index on are the ones this extension adds; earlier ones are not held to
    // its names.
    const size_t before = commands.size();
    extensionFunction<AddCommandsEntry>(extension, "kerrowAddCommands")(program, commands);
    const auto named = [&](const std::string& command) {
        return std::ranges::any_of(kExtensionCommands, [&](const CommandHome& entry) {
            return entry.command == command && std::string_view(entry.extension) == extension;
        });
    };
    for (size_t k = before; k < commands.size(); ++k) {
        if (!named(commands[k].app->get_name())) {
            throw program::ProgramError("the " + std::string(extension) + " extension brings '" +
                                        commands[k].app->get_name() +
                                        "', which its build does not name");
        }
    }
}

} // namespace

// Never returns null: a missing symbol throws, with the extension and the symbol in the message.
void* extensionSymbol(const std::string& name, const char* symbol) {
    void* address = dlsym(openExtension(name), symbol);
    if (address == nullptr) {
        throw program::ProgramError("cannot use the " + name + " extension: it has no " + symbol);
    }
    return address;
}

// Starts after the program's name, and min keeps the start in range when argc is 0. For "kerrow
// --quiet render a.wav" the result is "render"; with options alone it is empty.
std::string_view namedCommand(int argc, const char* const* argv) {
    const auto named = std::find_if(argv + std::min(argc, 1), argv + argc,
                                    [](const char* argument) { return argument[0] != '-'; });
    return named != argv + argc ? *named : "";
}

void addExtensionCommands(CLI::App& program, std::vector<Command>& commands, int argc,
                          const char* const* argv) {
    const std::string_view wanted = namedCommand(argc, argv);
    // The program already has this command, so no library need be loaded.
    if (!wanted.empty() && namesCommand(commands, wanted)) {
        return;
    }
    // --version alone needs no subcommand's options; --help lists them all.
    const auto given = [&](std::string_view option) {
        return std::find(argv + std::min(argc, 1), argv + argc, option) != argv + argc;
    };
    if (wanted.empty() && given("--version") && !given("--help") && !given("-h")) {
        return;
    }
    // A name the table lacks, or no name at all, finds the end, and then every extension is loaded
    // so that the parser knows all the subcommands. Otherwise only the wanted command's extension
    // is.
    const auto home = std::ranges::find(kExtensionCommands, wanted, &CommandHome::command);
    // An extension with several commands has several entries in the table; without this list it
    // would add its subcommands once for each.
    std::vector<std::string_view> loaded;
    for (const CommandHome& entry : kExtensionCommands) {
        if ((home == kExtensionCommands.end() ||
             std::string_view(entry.extension) == home->extension) &&
            std::ranges::find(loaded, entry.extension) == loaded.end()) {
            loaded.push_back(entry.extension);
            addCommandsOf(entry.extension, program, commands);
        }
    }
}

} // namespace kerrow::extensions
