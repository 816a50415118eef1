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

struct ExtensionCommands {
    const char* extension;
    std::array<std::string_view, 3> commands; // empty names unused
};

// Which subcommands live in which extension: the program must know without loading them.
constexpr std::array kExtensionCommands{
    ExtensionCommands{"pictures", {"view", "edit", "plot"}},
    ExtensionCommands{"play", {"play"}},
    ExtensionCommands{"analysis", {"harmonics", "spectrogram"}},
};

void* openExtension(const std::string& name) {
    static std::map<std::string, void*> loaded;
    if (const auto found = loaded.find(name); found != loaded.end()) {
        return found->second;
    }
    const std::filesystem::path path = host::programFile("kerrow-" + name + ".so");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw program::ProgramError("cannot load the " + name +
                                    " extension: " + (why != nullptr ? why : path.string()));
    }
    using AbiEntry = int();
    auto* abi = reinterpret_cast<AbiEntry*>(dlsym(handle, "kerrowExtensionAbi"));
    if (abi == nullptr || abi() != kExtensionAbi) {
        dlclose(handle);
        throw program::ProgramError("cannot use the " + name + " extension '" + path.string() +
                                    "': it was built for another version of kerrow");
    }
    return loaded[name] = handle;
}

bool namesCommand(const std::vector<Command>& commands, std::string_view name) {
    return std::ranges::any_of(
        commands, [&](const Command& c) { return c.app->check_name(std::string(name)); });
}

} // namespace

void* extensionSymbol(const std::string& name, const char* symbol) {
    void* address = dlsym(openExtension(name), symbol);
    if (address == nullptr) {
        throw program::ProgramError("cannot use the " + name + " extension: it has no " + symbol);
    }
    return address;
}

void addExtensionCommands(CLI::App& program, std::vector<Command>& commands, int argc,
                          const char* const* argv) {
    const auto named = std::find_if(argv + std::min(argc, 1), argv + argc,
                                    [](const char* argument) { return argument[0] != '-'; });
    const std::string_view wanted = named != argv + argc ? *named : "";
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
    const bool knownElsewhere =
        !wanted.empty() && std::ranges::any_of(kExtensionCommands, [&](const auto& entry) {
            return std::ranges::find(entry.commands, wanted) != entry.commands.end();
        });
    for (const ExtensionCommands& entry : kExtensionCommands) {
        if (!knownElsewhere || std::ranges::find(entry.commands, wanted) != entry.commands.end()) {
            extensionFunction<AddCommandsEntry>(entry.extension, "kerrowAddCommands")(program,
                                                                                      commands);
        }
    }
}

} // namespace kerrow::extensions
