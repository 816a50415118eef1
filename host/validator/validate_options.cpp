/*
 * Declares the validator's command line on a CLI11 app and binds each option to a field of the
 * caller's Options, which the app fills when it parses. Ranges and names are checked during the
 * parse, where a bad value throws a CLI::ParseError. The bindings and the callback hold references
 * to the Options object, so it must outlive the parse.
 */
#include "host/validator/validator.h"

#include "host/validator/checks/all_checks.h"

#include "host/core/option_checks.h"

#include <CLI/CLI.hpp>

#include <limits>

namespace kerrow::validator {

void addValidateOptions(CLI::App& app, Options& options) {
    app.add_option("LIBRARY", options.library, "the library file to validate")
        ->check(CLI::ExistingFile);
    app.add_flag("--list", options.list,
                 "print every check, group by group, with what it holds, and run none");
    // The library is needed unless only the list is asked for.
    app.parse_complete_callback([&options] {
        if (!options.list && options.library.empty()) {
            throw CLI::RequiredError("LIBRARY");
        }
    });
    app.add_option("--seed", options.seed, "seed of every random choice (printed when not given)")
        ->check(host::wholeIn(0, std::numeric_limits<long long>::max()));
    // The default repeats the initial value of the field in Options; change both together.
    app.add_option("--level", options.level, "strictness: more iterations at higher levels")
        ->check(host::wholeIn(1, 10))
        ->default_val(5);
    // CLI11 takes a non-empty string from a validator as the error text, so onlyError must return
    // an empty one for good names.
    app.add_option("--only", options.only,
                   "run only these groups or checks (group or group/check, joined by \",\"); "
                   "the groups: " +
                       groupNames(", "))
        ->check(CLI::Validator([](std::string& value) { return onlyError(value); }, "GROUP,...",
                               "group or check names"));
    app.add_option("--json", options.json, "also write the results to this file as JSON");
    app.add_option("--time-limit", options.timeLimit,
                   "seconds each check may take (default: each check's own limit)")
        ->check(host::finitePositive(1e6));
}

} // namespace kerrow::validator
