#pragma once
// The options of the program as a whole, given before or after the subcommand, handed to
// the subcommand that runs; and what goes to stderr at each verbosity.

#include <ostream>
#include <string>

namespace kerrow::program {

enum class Verbosity {
    Quiet,   // -q: errors only
    Normal,  // errors, warnings, notes and the progress bar
    Verbose, // -V: also what the program did: the library it loaded, the settings it used
};

struct ProgramOptions {
    Verbosity verbosity = Verbosity::Normal;
    bool noClobber = false; // never replace a file that exists
};

// Whole lines to `out`, one writer at a time, so that files shaped side by side keep theirs
// whole.
void writeLines(std::ostream& out, const std::string& lines);

// A warning or note, "kerrow: " first, unless -q.
void note(const ProgramOptions& program, const std::string& line);
// What the program did, only with -V.
void detail(const ProgramOptions& program, const std::string& line);

} // namespace kerrow::program
