#include "host/cli/program_options.h"

#include <iostream>

namespace kerrow::cli {

void note(const ProgramOptions& program, const std::string& line) {
    if (program.verbosity != Verbosity::Quiet) {
        std::cerr << "kerrow: " + line + "\n"; // one write: files shaped side by side
    }
}

void detail(const ProgramOptions& program, const std::string& line) {
    if (program.verbosity == Verbosity::Verbose) {
        std::cerr << "kerrow: " + line + "\n";
    }
}

} // namespace kerrow::cli
