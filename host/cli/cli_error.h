#pragma once
// A failure the user has to hear of: main prints its message as one line on stderr and
// exits with a non-zero status.

#include <stdexcept>

namespace kerrow::cli {

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kerrow::cli
