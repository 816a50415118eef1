#include "host/validator/validator.h"

#include "frame/audio_interface.h"
#include "host/validator/checks/all_checks.h"
#include "host/validator/isolation/isolation.h"
#include "host/validator/report.h"
#include "host/validator/watches/allocation_counter.h"
#include "host/validator/watches/drawing_probe.h"
#include "host/validator/watches/sanitized_build.h"
#include "host/validator/watches/under_valgrind.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>

namespace kerrow::validator {

namespace {

// The time limits are set for an optimised build; a sanitized one runs everything slower.
#if defined(KERROW_ADDRESS_SANITIZED)
constexpr double kSlowdown = 8.0;
#else
constexpr double kSlowdown = 1.0;
#endif

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

bool selected(const Check& check, const std::vector<std::string>& only) {
    if (only.empty()) {
        return true;
    }
    const std::string full = std::string(check.group) + "/" + std::string(check.name);
    return std::any_of(only.begin(), only.end(), [&](const std::string& name) {
        return name == check.group || name == full;
    });
}

uint64_t freshSeed() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    Rng mix(static_cast<uint64_t>(now));
    return mix.next() % 1000000000ull; // short enough to type back
}

// Makes one object and looks where its entry code lives, so that the allocation and pen
// counters watch that library.
void watchLibrary(const host::ModuleLibrary& library, std::ostream& out) {
    void* record = library.makeModule(0, ModuleKind::Audio, nullptr, nullptr);
    if (record == nullptr) {
        return;
    }
    auto* audio = static_cast<PlugRecord*>(record);
    const char* why = nullptr;
    if (!watchAllocationsOf(reinterpret_cast<const void*>(audio->dispatchEntry), &why)) {
        out << "note: allocations of this library cannot be counted here: " << why << '\n';
    }
    if (!watchPensOf(reinterpret_cast<const void*>(audio->dispatchEntry), &why)) {
        out << "note: pens of this library cannot be counted here: " << why << '\n';
    }
    audio->dispatchEntry(audio, static_cast<int32_t>(AudioOpcode::Close), 0, 0, nullptr, 0.0f);
}

} // namespace

int validate(const Options& options, std::ostream& out) {
    std::string error;
    const std::unique_ptr<host::ModuleLibrary> library =
        host::ModuleLibrary::load(options.library, error);
    if (library == nullptr) {
        out << "validate: " << error << '\n';
        return 2;
    }
    const std::vector<std::string> only = split(options.only);
    std::vector<const Check*> checks;
    for (const Check& check : allChecks()) {
        if (selected(check, only)) {
            checks.push_back(&check);
        }
    }
    if (checks.empty()) {
        out << "validate: no check is named \"" << options.only << "\"; the groups are";
        std::string last;
        for (const Check& check : allChecks()) {
            if (check.group != last) {
                out << ' ' << check.group;
                last = std::string(check.group);
            }
        }
        out << '\n';
        return 2;
    }

    RunInfo run;
    run.library = options.library;
    run.seed = options.seed.value_or(freshSeed());
    run.level = std::clamp(options.level, 1, 10);
    run.reproduce = options.program + " " + options.library + " --seed " +
                    std::to_string(run.seed) + " --level " + std::to_string(run.level);
    // The file really loaded, in full: a relative name could hide which one it was.
    out << "validating " << library->path() << " with seed " << run.seed << " at level "
        << run.level << '\n';
    watchLibrary(*library, out);
    if (underValgrind()) {
        out << "note: under valgrind, which rounds every SSE conversion to nearest, output "
               "values are not checked: only memory, guards and the calls' effects\n";
    }

    std::vector<CheckResult> results;
    for (const Check* check : checks) {
        const double limit =
            options.timeLimit > 0.0
                ? options.timeLimit
                : kSlowdown * std::max(10.0, check->timeLimitSeconds * run.level / 10.0);
        CheckResult result{
            check, runIsolated(*check, *library, checkSeed(run.seed, *check), run.level, limit)};
        printResult(out, run, result);
        results.push_back(std::move(result));
    }
    printSummary(out, run, results);
    if (!options.json.empty() && !writeJson(options.json, run, results)) {
        out << "validate: cannot write " << options.json << '\n';
        return 2;
    }
    const bool anyFailed = std::any_of(results.begin(), results.end(), [](const CheckResult& r) {
        return r.outcome.status == Outcome::Status::Failed;
    });
    return anyFailed ? 1 : 0;
}

} // namespace kerrow::validator
