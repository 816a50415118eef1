#pragma once
// kerrow validate: loads any library of this interface through its two exports and puts it
// through every host behaviour, group after group, at a strictness set by the level, under a
// seed that makes every run repeatable.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace kerrow::validator {

struct Options {
    std::string library;
    std::optional<uint64_t> seed;            // a fresh one, printed, when not given
    int level = 5;                           // 1..10: iterations grow with it
    std::optional<std::string> only;         // groups or group/checks joined by ","
    std::string json;                        // where to write the results, if anywhere
    double timeLimit = 0.0;                  // seconds per check; 0: each check's own limit
    std::string program = "kerrow validate"; // how the reproduce hint names this program
    bool list = false;                       // print the checks instead of running them
};

// The process exit status: 0 when every check passed, 1 when one failed, 2 when the run could
// not start (no library, or no check matches --only).
int validate(const Options& options, std::ostream& out);

// The command line of `validate`, for the kerrow program and the standalone one.
void addValidateOptions(CLI::App& app, Options& options);

} // namespace kerrow::validator
