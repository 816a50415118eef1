#pragma once
// The program's own subcommands, each in a file of its own; extensions bring the others.

#include "host/extensions/extension.h"

namespace kerrow::cli {

extensions::Command addShapeCommand(CLI::App& program);
extensions::Command addViewCommand(CLI::App& program);
extensions::Command addEditCommand(CLI::App& program);
extensions::Command addPlotCommand(CLI::App& program);
extensions::Command addPresetsCommand(CLI::App& program);
extensions::Command addGenerateCommand(CLI::App& program);
extensions::Command addValidateCommand(CLI::App& program);
extensions::Command addHarmonicsCommand(CLI::App& program);
extensions::Command addSpectrogramCommand(CLI::App& program);

} // namespace kerrow::cli
