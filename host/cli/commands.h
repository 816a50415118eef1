#pragma once
// The program's own subcommands; extensions bring the others (extension.h).

#include "host/extensions/command.h"

namespace kerrow::cli {

Command addShapeCommand(CLI::App& program);
Command addViewCommand(CLI::App& program);
Command addEditCommand(CLI::App& program);
Command addPlotCommand(CLI::App& program);
Command addPresetsCommand(CLI::App& program);
Command addGenerateCommand(CLI::App& program);
Command addValidateCommand(CLI::App& program);
Command addHarmonicsCommand(CLI::App& program);
Command addSpectrogramCommand(CLI::App& program);

} // namespace kerrow::cli
