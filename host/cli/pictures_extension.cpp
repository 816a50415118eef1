// The pictures extension: the subcommands that draw, with Cairo, libpng and fontconfig.

#include "host/cli/commands.h"
#include "host/extensions/extension.h"

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::extensions::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void kerrowAddCommands(CLI::App& program,
                                               std::vector<kerrow::extensions::Command>& commands) {
    using namespace kerrow::cli;
    commands.push_back(addViewCommand(program));
    commands.push_back(addEditCommand(program));
    commands.push_back(addPlotCommand(program));
}
