#pragma once
// --curve TEXT | --curve-file FILE | --preset NAME, shared by every subcommand that drives
// the module. None given means the module's default curve.

#include "host/program/program_options.h"

#include <CLI/CLI.hpp>

#include <string>

namespace kerrow::program {

struct CurveOptions {
    std::string text;
    std::string file;
    std::string preset;

    void addTo(CLI::App& command);
    // The chosen curve text; throws ProgramError for an unknown preset or an unreadable file.
    // A text the module reads other than it is written is no error: the text the editor
    // would write back for it goes to stderr, so the user sees how it was read.
    std::string resolve(const ProgramOptions& program) const;

private:
    CLI::Option* byText_ = nullptr;
    CLI::Option* byFile_ = nullptr;
    CLI::Option* byPreset_ = nullptr;
};

} // namespace kerrow::program
