// kerrow validate LIB: puts a library of this interface through every host behaviour.

#include "host/cli/commands.h"
#include "host/program/program_error.h"
#include "host/validator/validator.h"

#include <iostream>
#include <memory>

namespace kerrow::cli {

extensions::Command addValidateCommand(CLI::App& program) {
    // Shared with the callback, which runs after this function has returned and the options have
    // been parsed.
    auto options = std::make_shared<validator::Options>();
    CLI::App* app = program.add_subcommand(
        "validate", "Put a library of this interface through every host behaviour, check by "
                    "check, and say how to reproduce any failure");
    validator::addValidateOptions(*app, *options);
    return {app, [options](const program::ProgramOptions&) {
                // The report goes to standard output as the checks run; the status decides the
                // outcome. Zero returns normally, 1 means failed checks, and any other value that
                // the run itself failed.
                const int status = validator::validate(*options, std::cout);
                if (status == 1) {
                    throw program::ProgramError("validation failed");
                }
                if (status != 0) {
                    throw program::ProgramError("validation could not run");
                }
            }};
}

} // namespace kerrow::cli
