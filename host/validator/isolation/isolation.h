#pragma once
// Runs one check so that whatever the library does to it, a crash or a hang included, the
// validator lives on to report it: natively in a child process of its own, on Windows on a
// worker thread that a crash or the deadline ends.

#include "host/validator/check.h"

#include <string>
#include <vector>

namespace kerrow::validator {

struct Outcome {
    enum class Status { Passed, Failed, Skipped };
    Status status = Status::Passed;
    std::vector<std::string> messages; // failures, or the reason for a skip
    int failureCount = 0;
    double seconds = 0.0;
};

Outcome runIsolated(const Check& check, const host::ModuleLibrary& library, uint64_t seed,
                    int level, double limitSeconds);

namespace detail {
// Runs the check on the calling thread; an exception that leaves it is a failure.
Outcome runHere(const Check& check, const host::ModuleLibrary& library, uint64_t seed, int level);
} // namespace detail

} // namespace kerrow::validator
