/*
 * Sends lines to a stream, with the verbosity deciding whether note() and detail() print at all.
 */
#include "host/program/program_options.h"

#include <iostream>
#include <mutex>

namespace kerrow::program {

void writeLines(std::ostream& out, const std::string& lines) {
    // One mutex serves every call, whichever stream it writes to, and is held until the flush is
    // done.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    out << lines << std::flush;
}

void note(const ProgramOptions& program, const std::string& line) {
    if (program.verbosity != Verbosity::Quiet) {
        writeLines(std::cerr, "kerrow: " + line + "\n");
    }
}

void detail(const ProgramOptions& program, const std::string& line) {
    if (program.verbosity == Verbosity::Verbose) {
        writeLines(std::cerr, "kerrow: " + line + "\n");
    }
}

} // namespace kerrow::program
