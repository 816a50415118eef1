#pragma once
// What a run of the validator prints: one line per check, the failures' messages with how
// to reproduce them, a summary with the seed; and the same results as JSON for CI.

#include "host/validator/check.h"
#include "host/validator/isolation/isolation.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kerrow::validator {

struct RunInfo {
    std::string library;
    uint64_t seed = 0;
    int level = 1;
    std::string reproduce; // the command line up to --only, for the hint
};

struct CheckResult {
    const Check* check;
    Outcome outcome;
};

void printResult(std::ostream& out, const RunInfo& run, const CheckResult& result);
void printSummary(std::ostream& out, const RunInfo& run, const std::vector<CheckResult>& results);
// Every check, group by group, with what it holds.
void printList(std::ostream& out);
// False when the file cannot be written.
bool writeJson(const std::string& path, const RunInfo& run,
               const std::vector<CheckResult>& results);

} // namespace kerrow::validator
