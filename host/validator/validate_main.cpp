// kerrow-validate: the validator on its own, for the Windows build, where it loads
// kerrow.dll into a 32-bit Windows process as the closed host does.

#include "host/validator/isolation/isolation.h"
#include "host/validator/validator.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    int status = 0;
    if (kerrow::validator::runStepProcess(argc, argv, status)) {
        return status;
    }
    kerrow::validator::Options options;
    options.program = "kerrow-validate";
    CLI::App program{"Puts a library of the module interface through every host behaviour and "
                     "reports each check.",
                     "kerrow-validate"};
    // Paths under Wine may begin with "/": they are files, not options.
    program.allow_windows_style_options(false);
    kerrow::validator::addValidateOptions(program, options);
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is no error; anything else is a wrong command line, 2 as in kerrow.
        return program.exit(error) == 0 ? 0 : 2;
    }
    return kerrow::validator::validate(options, std::cout);
}
