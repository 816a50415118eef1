#include "host/validator/validator.h"

#include "host/validator/checks/all_checks.h"
#include "host/validator/isolation/isolation.h"
#include "host/validator/report.h"
#include "host/validator/watches/sanitized_build.h"
#include "host/validator/watches/under_valgrind.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>
#endif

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

// A word the shell takes as it stands, quoted where it would not.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./:=+-,@%", c);
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The program as a command that runs it again from where the user is: under Wine through
// wine and the program's own file, natively the kerrow on the PATH if that is this one.
std::string reproducingProgram(const Options& options) {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return options.program;
    }
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName != nullptr) {
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
        if (char* name = unixName(wide)) {
            const std::string unix = name;
            HeapFree(GetProcessHeap(), 0, name);
            return "wine " + shellWord(unix);
        }
    }
    return "\"" + std::string(path, length) + "\"";
#else
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    if (error || options.program != "kerrow validate") {
        return options.program;
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            const std::filesystem::path named = std::filesystem::path(folder) / "kerrow";
            if (!folder.empty() && std::filesystem::equivalent(named, self, error) && !error) {
                return options.program;
            }
        }
    }
    return shellWord(self.string()) + " validate";
#endif
}

uint64_t freshSeed() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    Rng mix(static_cast<uint64_t>(now));
    return mix.next() % 1000000000ull; // short enough to type back
}

// Why a file could not be written at PATH, or nothing: the file itself if it is there,
// else the folder it would go in.
std::string unwritable(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return "it is a folder";
        }
        return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    }
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    // The folder is cut from the path's own bytes: std::filesystem::path would convert them
    // on Windows, and a name outside UTF-8 would no longer be the folder written into.
#if defined(_WIN32)
    const int entering = 0; // Windows's access knows no execute bit
    const std::string::size_type slash = path.find_last_of("/\\");
#else
    const int entering = X_OK;
    const std::string::size_type slash = path.find_last_of('/');
#endif
    const std::string where = slash == std::string::npos ? "."
                              : slash == 0               ? path.substr(0, 1)
                                                         : path.substr(0, slash);
    return access(where.c_str(), W_OK | entering) == 0 ? std::string() : std::strerror(errno);
}

} // namespace

int validate(const Options& options, std::ostream& out) {
    if (options.list) {
        printList(out);
        return 0;
    }
    const std::vector<std::string> only = split(options.only.value_or(""));
    const std::string wrong = onlyError(options.only.value_or(""));
    if (options.only.has_value() && !wrong.empty()) {
        out << "validate: --only: " << wrong << '\n';
        return 2;
    }
    std::vector<const Check*> checks;
    for (const Check& check : allChecks()) {
        if (selected(check, only)) {
            checks.push_back(&check);
        }
    }
    // A report that cannot be written stops the run before the checks, not after them.
    if (const std::string why = unwritable(options.json); !options.json.empty() && !why.empty()) {
        out << "validate: cannot write " << options.json << ": " << why << '\n';
        return 2;
    }

    RunInfo run;
    run.library = options.library;
    run.seed = options.seed.value_or(freshSeed());
    run.level = std::clamp(options.level, 1, 10);
    run.reproduce = reproducingProgram(options) + " " + shellWord(options.library) + " --seed " +
                    std::to_string(run.seed) + " --level " + std::to_string(run.level);
    // The library is loaded only in processes of the validator's, never in its own: the
    // first of them shows which file it really is, and whether it survives being loaded.
    adoptOrphans();
    const double loadLimit = options.timeLimit > 0.0 ? options.timeLimit : kSlowdown * 20.0;
    const FirstLoad load = loadIsolated(options.library, loadLimit);
    if (load.unusable) {
        out << "validate: " << load.outcome.messages.front() << '\n';
        return 2;
    }
    // The file really loaded, in full: a relative name could hide which one it was.
    out << "validating " << (load.path.empty() ? options.library : load.path) << " with seed "
        << run.seed << " at level " << run.level << '\n';
    for (const std::string& note : load.notes) {
        out << "note: " << note << '\n';
    }
    if (underValgrind()) {
        out << "note: under valgrind, which rounds every SSE conversion to nearest, output "
               "values are not checked: only memory, guards and the calls' effects\n";
    }

    std::vector<CheckResult> results;
    if (!load.loaded) {
        results.push_back({&firstLoadCheck(), load.outcome});
        printResult(out, run, results.back());
        checks.clear(); // every check would load it again
    }
    for (const Check* check : checks) {
        const double limit =
            options.timeLimit > 0.0
                ? options.timeLimit
                : kSlowdown * std::max(10.0, check->timeLimitSeconds * run.level / 10.0);
        CheckResult result{check, runIsolated(*check, options.library, checkSeed(run.seed, *check),
                                              run.level, limit)};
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
