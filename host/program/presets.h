#pragma once
// Named curves a user can pick with --preset or print with `kerrow presets`.

#include <CLI/CLI.hpp>

#include <span>
#include <string_view>

namespace kerrow::program {

struct Preset {
    std::string_view name;
    std::string_view text; // curve text, as the editor writes it
};

std::span<const Preset> presets();
// Throws UsageError naming the preset when there is none of that name.
const Preset& presetNamed(std::string_view name);
// The same test for the parser, so that a wrong name is a wrong command line.
CLI::Validator presetName();

} // namespace kerrow::program
