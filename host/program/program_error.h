#pragma once
// A failure the user has to hear of: main prints its message as one line on stderr and
// exits with a non-zero status.

#include <stdexcept>

namespace kerrow::program {

// The command could not do its work: exit status 1.
class ProgramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong, found only once it was read (a value that needs the
// library, or two options together): exit status 2, as for the parser's own errors.
class UsageError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

} // namespace kerrow::program
