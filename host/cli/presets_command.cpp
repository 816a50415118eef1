/*
 * Lists the preset curves on standard output, or prints the bare text of one, ready to be passed
 * on.
 */
#include "host/cli/commands.h"
#include "host/program/presets.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

namespace kerrow::cli {

extensions::Command addPresetsCommand(CLI::App& program) {
    auto name = std::make_shared<std::string>();
    CLI::App* command = program.add_subcommand(
        "presets", "Print the named curves: every name with its curve text, or one curve's text");
    command->add_option("NAME", *name, "print only this preset's curve text")
        ->check(program::presetName());

    return {command, [name](const program::ProgramOptions&) {
                // An empty name means that NAME was not given.
                if (!name->empty()) {
                    std::cout << program::presetNamed(*name).text << '\n';
                    return;
                }
                for (const program::Preset& preset : program::presets()) {
                    // The width pads the name alone, so the curve texts line up; a name longer
                    // than 18 characters is printed whole and pushes its text to the right.
                    std::cout << std::left << std::setw(18) << preset.name << ' ' << preset.text
                              << '\n';
                }
            }};
}

} // namespace kerrow::cli
