#include "host/cli/commands.h"
#include "host/program/presets.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

namespace kerrow::cli {

Command addPresetsCommand(CLI::App& program) {
    auto name = std::make_shared<std::string>();
    CLI::App* command = program.add_subcommand(
        "presets", "Print the named curves: every name with its curve text, or one curve's text");
    command->add_option("NAME", *name, "print only this preset's curve text")->check(presetName());

    return {command, [name](const ProgramOptions&) {
                if (!name->empty()) {
                    std::cout << presetNamed(*name).text << '\n';
                    return;
                }
                for (const Preset& preset : presets()) {
                    std::cout << std::left << std::setw(18) << preset.name << ' ' << preset.text
                              << '\n';
                }
            }};
}

} // namespace kerrow::cli
