// kerrow: the command-line host. It loads the wave-shaper library through its two exports
// and drives both halves of the module as a host does.

#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/extension.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    using namespace kerrow::cli;

    CLI::App program{"Kerrow wave shaper: bends audio through an eleven-point curve, and shows "
                     "and edits the curve.",
                     "kerrow"};
    program.require_subcommand(1);
    std::vector<Command> commands{
        addShapeCommand(program),
        addPresetsCommand(program),
        addGenerateCommand(program),
        addValidateCommand(program),
    };
    try {
        addExtensionCommands(program, commands, argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "kerrow: " << error.what() << '\n';
        return 1;
    }

    // The parser would only say that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-' && std::ranges::none_of(commands, [&](const Command& c) {
            return c.app->check_name(argv[1]);
        })) {
        std::cerr << "kerrow: unknown subcommand '" << argv[1] << "' (kerrow --help lists them)\n";
        return 2;
    }
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return program.exit(error); // --help
        }
        std::cerr << "kerrow: " << error.what() << '\n';
        return 2;
    }

    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                command.run();
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "kerrow: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
