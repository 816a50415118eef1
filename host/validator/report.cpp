/*
 * Turns check results into text for a terminal and into a JSON file. The validator calls
 * printResult as each check ends, then printSummary and writeJson with the finished list; all of
 * them read group, name or description through the result's check pointer, so the checks must
 * outlive the results. The text functions write to the caller's stream and flush it, while
 * writeJson opens its own file and reports failure through its return value. No state is kept
 * between calls.
 */
#include "host/validator/report.h"

#include "host/validator/checks/all_checks.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kerrow::validator {

namespace {

// Gives the group/check form that --only matches, so a name printed here can be pasted back into a
// command.
std::string fullName(const Check& check) {
    return std::string(check.group) + "/" + std::string(check.name);
}

std::string seconds(double value) {
    // snprintf cuts the text at 31 characters plus the null, so a huge value is shortened and
    // cannot overrun the buffer; 1.5 becomes "1.50 s".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

// The report is UTF-8. Natively a path's bytes are that already; on Windows the program
// gets its arguments in the system's code page.
std::string utf8(const std::string& text) {
#if defined(_WIN32)
    // Each conversion runs twice: without a buffer it only returns the size needed. The lengths
    // are passed explicitly, so no terminating null is counted or written. Empty text gives sizes
    // of 0 and an empty result.
    const int wide =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring unicode(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), unicode.data(),
                        wide);
    // The size is asked for anew because one UTF-16 unit can take from one to three bytes in
    // UTF-8.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, unicode.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, unicode.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
#else
    return text;
#endif
}

const char* statusWord(Outcome::Status status) {
    switch (status) {
    case Outcome::Status::Passed:
        return "passed";
    case Outcome::Status::Failed:
        return "failed";
    case Outcome::Status::Skipped:
        return "skipped";
    }
    // A status without a case above ends here.
    return "?";
}

} // namespace

void printResult(std::ostream& out, const RunInfo& run, const CheckResult& result) {
    const Outcome& outcome = result.outcome;
    // The words are all four characters wide, so the names after them start in the same column.
    const char* word = outcome.status == Outcome::Status::Passed   ? "ok  "
                       : outcome.status == Outcome::Status::Failed ? "FAIL"
                                                                   : "skip";
    std::string name = fullName(*result.check);
    // resize would cut a name longer than 40, so the larger of the two lengths is used: short
    // names are padded and long ones push the time to the right.
    name.resize(std::max<size_t>(name.size(), 40), ' ');
    out << word << "  " << name << ' ' << seconds(outcome.seconds) << '\n';
    for (const std::string& message : outcome.messages) {
        out << "      " << message << '\n';
    }
    if (outcome.status == Outcome::Status::Failed) {
        // The count of failures can exceed the messages kept: 25 failures with 10 messages print
        // as 15 more. The cast keeps the comparison and the subtraction signed.
        if (outcome.failureCount > static_cast<int>(outcome.messages.size())) {
            out << "      (" << outcome.failureCount - static_cast<int>(outcome.messages.size())
                << " more failures of this check)\n";
        }
        out << "      reproduce: " << run.reproduce << " --only " << fullName(*result.check)
            << '\n';
    }
    // Flushed after each check, so a finished result is visible while the next check runs.
    out.flush();
}

void printSummary(std::ostream& out, const RunInfo& run, const std::vector<CheckResult>& results) {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const CheckResult& result : results) {
        passed += result.outcome.status == Outcome::Status::Passed ? 1 : 0;
        failed += result.outcome.status == Outcome::Status::Failed ? 1 : 0;
        skipped += result.outcome.status == Outcome::Status::Skipped ? 1 : 0;
    }
    out << run.library << ": seed " << run.seed << ", level " << run.level << '\n';
    // Group by group, in the order they ran; then what the run depended on.
    std::vector<std::string_view> groups;
    for (const CheckResult& result : results) {
        // The search keeps the groups in first-seen order and works even if the results of one
        // group are not adjacent. The views hold no text of their own and rely on the checks
        // staying alive.
        if (std::find(groups.begin(), groups.end(), result.check->group) == groups.end()) {
            groups.push_back(result.check->group);
        }
    }
    for (std::string_view group : groups) {
        int counts[3] = {0, 0, 0};
        int ran = 0;
        for (const CheckResult& result : results) {
            if (result.check->group == group) {
                // The status serves as the index, so Passed, Failed and Skipped must have the
                // values 0, 1 and 2 to match the words printed below. A further status would need
                // a larger array.
                ++counts[static_cast<int>(result.outcome.status)];
                ++ran;
            }
        }
        std::string name(group);
        name.resize(std::max<size_t>(name.size(), 12), ' ');
        out << "  " << name << ' ' << ran << " ran, " << counts[0] << " passed, " << counts[1]
            << " failed, " << counts[2] << " skipped\n";
    }
    for (const CheckResult& result : results) {
        for (const std::string& note : result.outcome.notes) {
            out << "  " << fullName(*result.check) << ": " << note << '\n';
        }
    }
    // The names are joined by commas without spaces, so the list stays one argument: two failures
    // print as "--only a/x,b/y".
    if (failed > 0) {
        out << "to run the failed checks again: " << run.reproduce << " --only ";
        bool first = true;
        for (const CheckResult& result : results) {
            if (result.outcome.status == Outcome::Status::Failed) {
                out << (first ? "" : ",") << fullName(*result.check);
                first = false;
            }
        }
        out << '\n';
    }
    // A skipped check is a gap in what was shown, so the last line names it and why.
    out << "validate: " << passed << " checks passed, " << failed << " failed, " << skipped
        << " skipped";
    // The separator opens the bracket at the first skipped check and then becomes "; ", giving "
    // (a/x not run: why; b/y not run: why)". The closing bracket depends on skipped > 0, so both
    // must follow the same condition.
    const char* separator = " (";
    for (const CheckResult& result : results) {
        if (result.outcome.status == Outcome::Status::Skipped) {
            out << separator << fullName(*result.check) << " not run: "
                << (result.outcome.messages.empty() ? "" : result.outcome.messages.front());
            separator = "; ";
        }
    }
    out << (skipped > 0 ? ")\n" : "\n");
    out.flush();
}

void printList(std::ostream& out) {
    std::string_view last;
    for (const Check& check : allChecks()) {
        // A heading appears whenever the group differs from the previous check's, so allChecks()
        // must keep the checks of a group together or the heading would be repeated.
        if (check.group != last) {
            out << check.group << '\n';
            last = check.group;
        }
        std::string name(check.name);
        name.resize(std::max<size_t>(name.size(), 26), ' ');
        out << "  " << name << ' ' << check.description << '\n';
    }
    out.flush();
}

bool writeJson(const std::string& path, const RunInfo& run,
               const std::vector<CheckResult>& results) {
    using Json = nlohmann::ordered_json;
    Json checks = Json::array();
    bool allPassed = true;
    for (const CheckResult& result : results) {
        const Outcome& outcome = result.outcome;
        // Skipped checks leave this true, and so does an empty list: the report's "passed" means
        // that no check failed.
        allPassed = allPassed && outcome.status != Outcome::Status::Failed;
        // One line for a reader: what failed first, why it was skipped, or what it held.
        const std::string message = !outcome.messages.empty() ? outcome.messages.front()
                                    : !outcome.notes.empty()  ? outcome.notes.front()
                                                              : "passed";
        checks.push_back({{"group", result.check->group},
                          {"name", result.check->name},
                          {"description", result.check->description},
                          {"status", statusWord(outcome.status)},
                          {"message", message},
                          {"notes", outcome.notes},
                          {"seconds", outcome.seconds},
                          {"failures", outcome.failureCount},
                          {"messages", outcome.messages}});
    }
    // The path is converted first because bytes of a Windows code page would otherwise be replaced
    // in the dump below. The checks array is moved in and must not be used afterwards.
    const Json report = {{"library", utf8(run.library)},
                         {"seed", run.seed},
                         {"level", run.level},
                         {"checks", std::move(checks)},
                         {"passed", allPassed}};
    // Binary mode keeps the line ends as a single "\n" on Windows too. Opening empties a file that
    // is already there.
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // Messages may quote the library's own bytes, which need not be UTF-8: those become U+FFFD.
    file << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    // The last of it reaches the file only here: a full disk shows at the close.
    file.close();
    // The error bits of a stream stay set, so this also reports a failure of the write above, not
    // only of the close.
    return !file.fail();
}

} // namespace kerrow::validator
