#include "host/validator/report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>

namespace kerrow::validator {

namespace {

std::string fullName(const Check& check) {
    return std::string(check.group) + "/" + std::string(check.name);
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Messages may quote the library's own bytes; JSON wants valid text.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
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
    return "?";
}

} // namespace

void printResult(std::ostream& out, const RunInfo& run, const CheckResult& result) {
    const Outcome& outcome = result.outcome;
    const char* word = outcome.status == Outcome::Status::Passed   ? "ok  "
                       : outcome.status == Outcome::Status::Failed ? "FAIL"
                                                                   : "skip";
    std::string name = fullName(*result.check);
    name.resize(std::max<size_t>(name.size(), 40), ' ');
    out << word << "  " << name << ' ' << seconds(outcome.seconds) << '\n';
    for (const std::string& message : outcome.messages) {
        out << "      " << message << '\n';
    }
    if (outcome.status == Outcome::Status::Failed) {
        if (outcome.failureCount > static_cast<int>(outcome.messages.size())) {
            out << "      (" << outcome.failureCount - static_cast<int>(outcome.messages.size())
                << " more failures of this check)\n";
        }
        out << "      reproduce: " << run.reproduce << " --only " << fullName(*result.check)
            << '\n';
    }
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

bool writeJson(const std::string& path, const RunInfo& run,
               const std::vector<CheckResult>& results) {
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    file << "{\n  \"library\": " << jsonText(run.library) << ",\n  \"seed\": " << run.seed
         << ",\n  \"level\": " << run.level << ",\n  \"checks\": [";
    bool firstCheck = true;
    bool allPassed = true;
    for (const CheckResult& result : results) {
        const Outcome& outcome = result.outcome;
        allPassed = allPassed && outcome.status != Outcome::Status::Failed;
        file << (firstCheck ? "\n" : ",\n")
             << "    {\"group\": " << jsonText(std::string(result.check->group))
             << ", \"name\": " << jsonText(std::string(result.check->name)) << ", \"status\": \""
             << statusWord(outcome.status) << "\", \"seconds\": " << outcome.seconds
             << ", \"failures\": " << outcome.failureCount << ", \"messages\": [";
        for (size_t i = 0; i < outcome.messages.size(); ++i) {
            file << (i > 0 ? ", " : "") << jsonText(outcome.messages[i]);
        }
        file << "]}";
        firstCheck = false;
    }
    file << "\n  ],\n  \"passed\": " << (allPassed ? "true" : "false") << "\n}\n";
    return static_cast<bool>(file);
}

} // namespace kerrow::validator
