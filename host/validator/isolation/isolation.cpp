/*
 * Turns one step with the library into a line protocol between a child process and the validator.
 * The child loads the library, sets up the watches, runs a check if one is named and unloads,
 * sending a stage line before each risky part. The parent parses what arrived and weighs it
 * against how the process ended. A missing end line, an unclean exit or a line without the secret
 * each turn the result into a failure, even when the check itself had passed.
 */
#include "host/validator/isolation/isolation.h"

#include "frame/audio_interface.h"
#include "host/validator/checks/all_checks.h"
#include "host/validator/watches/allocation_counter.h"
#include "host/validator/watches/drawing_probe.h"
#include "host/validator/watches/sanitized_build.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <random>
#include <sstream>

#if defined(KERROW_ADDRESS_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace kerrow::validator::detail {

namespace {

// Lines the child sends: "<secret> <kind> <text>". The stage says where a process that
// never ended its report was when it stopped.
constexpr const char* kStageLoading = "loading";
constexpr const char* kStageMaking = "making";
constexpr const char* kStageChecking = "checking";
constexpr const char* kStageUnloading = "unloading";

// A line break inside a message would start a new line without the secret, which readReport would
// take for foreign output.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Makes one object and looks where its entry code lives, so that the allocation and pen
// counters watch that library.
void watchLibrary(const host::ModuleLibrary& library, std::vector<std::string>& notes) {
    void* record = library.makeModule(0, ModuleKind::Audio, nullptr, nullptr);
    if (record == nullptr) {
        return;
    }
    auto* audio = static_cast<PlugRecord*>(record);
    // The magic is compared before the entry is used, since the call at the end goes through that
    // pointer.
    if (audio->magic != kPlugRecordMagic || audio->dispatchEntry == nullptr) {
        return; // the checks say what is wrong with it
    }
    // Each watch function has to set this when it returns false, because the text goes straight
    // into a string.
    const char* why = nullptr;
    if (!watchAllocationsOf(reinterpret_cast<const void*>(audio->dispatchEntry), &why)) {
        notes.push_back(std::string("allocations of this library cannot be counted here: ") + why);
    }
    if (!watchCallsOf(reinterpret_cast<const void*>(audio->dispatchEntry), &why)) {
        notes.push_back(std::string("the audio path's calls cannot be watched here: ") + why);
    }
    if (!watchPensOf(reinterpret_cast<const void*>(audio->dispatchEntry), &why)) {
        notes.push_back(std::string("pens of this library cannot be counted here: ") + why);
    }
    // Closes the object through its own entry; the watches were given a code address, not the
    // object, so they do not need it to live on.
    audio->dispatchEntry(audio, static_cast<int32_t>(AudioOpcode::Close), 0, 0, nullptr, 0.0f);
}

// Returns null for an unknown name, which performTask reports as an error instead of running
// anything.
const Check* findCheck(const std::string& name) {
    for (const Check& check : allChecks()) {
        if (std::string(check.group) + "/" + std::string(check.name) == name) {
            return &check;
        }
    }
    return nullptr;
}

// Runs the check and condenses its context into an Outcome. A failure outranks a skip, so a check
// that failed and then skipped is still Failed, and a standard exception counts as one more
// failure. Notes are kept in each case.
Outcome runHere(const Check& check, const host::ModuleLibrary& library, uint64_t seed, int level) {
    CheckContext context(library, seed, level);
    try {
        check.run(context);
    } catch (const std::exception& error) {
        context.fail(std::string("the check stopped: ") + error.what());
    }
    Outcome outcome;
    outcome.notes = context.notes();
    if (context.failed()) {
        outcome.status = Outcome::Status::Failed;
        outcome.messages = context.failures();
        outcome.failureCount = context.failureCount();
    } else if (!context.skipped().empty()) {
        outcome.status = Outcome::Status::Skipped;
        outcome.messages = {context.skipped()};
    }
    return outcome;
}

// What the child's lines said, once each is known to come from it.
struct Report {
    bool foreign = false; // a line, or part of one, without the secret
    bool ended = false;
    std::string stage;
    std::string path;
    std::string error;
    std::vector<std::string> notes;
    // Tells a reported status from the default one, which is Passed; without it a child that died
    // early would look like a success.
    bool haveStatus = false;
    Outcome outcome;
};

// Splits the bytes into lines and strips the secret from each. With the secret "ab", the line "ab
// stage loading" leaves "stage loading", which gives the kind "stage" and the text "loading".
// Reading stops at the first line that does not fit, and what came before it is kept.
Report readReport(const std::string& secret, const std::string& received) {
    Report report;
    const std::string prefix = secret + " ";
    size_t at = 0;
    while (at < received.size()) {
        const size_t end = received.find('\n', at);
        // A last line without its line break, or anything after the end line, counts as foreign
        // too.
        if (end == std::string::npos || report.ended ||
            received.compare(at, prefix.size(), prefix) != 0) {
            report.foreign = true;
            break;
        }
        const std::string line = received.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
        const size_t space = line.find(' ');
        // Without a space the whole line is the kind, as with "end".
        const std::string kind = line.substr(0, space);
        const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "stage") {
            report.stage = text;
        } else if (kind == "path") {
            report.path = text;
        } else if (kind == "error") {
            report.error = text;
        } else if (kind == "note") {
            report.notes.push_back(text);
        } else if (kind == "status" && !text.empty()) {
            report.haveStatus = true;
            // The text is a letter and a count: "F2" is a failure with two failures counted.
            report.outcome.status = text[0] == 'P'   ? Outcome::Status::Passed
                                    : text[0] == 'F' ? Outcome::Status::Failed
                                                     : Outcome::Status::Skipped;
            report.outcome.failureCount = std::atoi(text.c_str() + 1);
        } else if (kind == "detail") {
            // These notes come from the check itself, while "note" lines come from setting up the
            // watches and are kept apart in the report.
            report.outcome.notes.push_back(text);
        } else if (kind == "message") {
            report.outcome.messages.push_back(text);
        } else if (kind == "end") {
            report.ended = true;
        } else {
            report.foreign = true;
            break;
        }
    }
    return report;
}

std::string during(const std::string& stage) {
    if (stage == kStageLoading) {
        return "while being loaded";
    }
    if (stage == kStageMaking) {
        return "in makeModule(0, audio), before the check";
    }
    if (stage == kStageUnloading) {
        return "while being unloaded";
    }
    return "during the check";
}

// Words the end of a process that did not finish its report. The last case is an exit with status
// 0, as when the library calls exit itself: nothing crashed, but the report was cut short. Callers
// deal with a timeout before they come here.
std::string stopped(const ProcessEnd& end, const std::string& stage) {
    if (end.crashed) {
        return "the library crashed " + during(stage) + ": " + end.how;
    }
    // A sanitizer that stops the process on what it found ends it with a status instead.
    if (!end.clean) {
        return "the library crashed " + during(stage) + ": its process ended with " + end.how;
    }
    return "the library ended the check's process (" + end.how + ") " + during(stage) +
           ": a crash, as a host sees it";
}

// Counts one failure and leaves the seconds at zero; loadIsolated and runIsolated fill in the time
// afterwards.
Outcome failed(std::string message) {
    return Outcome{Outcome::Status::Failed, {std::move(message)}, 1, 0.0, {}};
}

const char* const kForeign = "something other than the validator wrote into the check's result "
                             "channel: the library writes to descriptors it inherited";

} // namespace

// One field per line, in the order decodeTask reads them, so the two have to change together.
std::string encodeTask(const Task& task) {
    return task.secret + "\n" + task.library + "\n" + task.check + "\n" +
           std::to_string(task.seed) + "\n" + std::to_string(task.level) + "\n";
}

// Returns false when a line is missing, a number does not parse or the secret is empty; the task
// may be partly filled by then. An empty check line is valid and means the first load.
bool decodeTask(const std::string& text, Task& task) {
    std::istringstream in(text);
    std::string seed;
    std::string level;
    if (!std::getline(in, task.secret) || !std::getline(in, task.library) ||
        !std::getline(in, task.check) || !std::getline(in, seed) || !std::getline(in, level)) {
        return false;
    }
    try {
        task.seed = std::stoull(seed);
        task.level = std::stoi(level);
    } catch (const std::exception&) {
        return false;
    }
    return !task.secret.empty();
}

// 32 hexadecimal digits make 128 bits; 16 divides the device's range evenly, so the remainder
// favours no digit.
std::string freshSecret() {
    std::random_device device;
    std::string secret;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        secret += kDigits[device() % 16];
    }
    return secret;
}

// Does the step in a fixed order, and the order carries meaning: the last stage line received
// tells the parent where a process stopped.
void performTask(const Task& task, void (*send)(const std::string& line)) {
    auto say = [&](const std::string& kind, const std::string& text) {
        send(task.secret + " " + kind + (text.empty() ? "" : " " + oneLine(text)) + "\n");
    };
    say("stage", kStageLoading);
    std::string error;
    std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(task.library, error);
    if (library == nullptr) {
        say("error", error);
        // An error closes the report properly, so the parent sees a finished answer and not a
        // process that vanished.
        say("end", "");
        return;
    }
    say("path", library->path());
    say("stage", kStageMaking);
    std::vector<std::string> notes;
    // Set up before the check runs, so that its counters already watch this library.
    watchLibrary(*library, notes);
    for (const std::string& note : notes) {
        say("note", note);
    }
    // With no check named, the step goes straight on to unloading.
    if (!task.check.empty()) {
        const Check* check = findCheck(task.check);
        if (check == nullptr) {
            say("error", "no check is named " + task.check);
            say("end", "");
            return;
        }
        say("stage", kStageChecking);
        Outcome outcome = runHere(*check, *library, task.seed, task.level);
#if defined(KERROW_ADDRESS_SANITIZED)
        // The process ends without the sanitizer's exit-time leak check: ask for one here.
        if (__lsan_do_recoverable_leak_check() != 0) {
            // The recoverable form returns its finding instead of ending the process, so a leak
            // can be reported like any other failure. It overrides a pass or a skip.
            outcome.status = Outcome::Status::Failed;
            outcome.messages.push_back("memory leaked (the leak checker's report is above)");
            ++outcome.failureCount;
        }
#endif
        const char letter = outcome.status == Outcome::Status::Passed   ? 'P'
                            : outcome.status == Outcome::Status::Failed ? 'F'
                                                                        : 'S';
        // Sent before the unloading starts, so a crash there still leaves the check's own result
        // with the parent.
        say("status", std::string(1, letter) + std::to_string(outcome.failureCount));
        for (const std::string& message : outcome.messages) {
            say("message", message);
        }
        for (const std::string& note : outcome.notes) {
            say("detail", note);
        }
    }
    say("stage", kStageUnloading);
    // Unloads before the end line goes out; a library that crashes here leaves a report without
    // its end.
    library.reset();
    say("end", "");
}

// Settles the outcome by precedence: timeout, then an error, then a missing status, and only then
// what the check reported. Foreign output is added on top of whichever was chosen.
Outcome checkOutcome(const Task& task, const std::string& received, const ProcessEnd& end,
                     double limitSeconds) {
    const Report report = readReport(task.secret, received);
    Outcome outcome;
    // A timeout wins even when a status had arrived, for instance when the library hangs while
    // unloading.
    if (end.timedOut) {
        outcome = failed("did not finish within " + std::to_string(static_cast<int>(limitSeconds)) +
                         " s: the library hangs (or is far too slow)");
    } else if (!report.error.empty()) {
        outcome = failed("cannot run the check: " + report.error);
    } else if (!report.haveStatus) {
        outcome = failed(stopped(end, report.stage));
    } else {
        outcome = report.outcome;
        std::string problem;
        if (!report.ended) {
            problem = stopped(end, report.stage) + ", after the check";
        } else if (!end.clean) {
            // Finished, then failed on the way out: a memory checker's verdict at exit.
            problem = "the check's process ended with " + end.how +
                      " after the check (see the "
                      "report above)";
        }
        // Adds to the check's own result and does not replace it: a check with two failures whose
        // library then crashes on unloading ends with three.
        if (!problem.empty()) {
            outcome.status = Outcome::Status::Failed;
            outcome.messages.push_back(problem);
            ++outcome.failureCount;
        }
    }
    if (report.foreign) {
        // Any result may have been disturbed, so even a pass becomes a failure, and the reason is
        // placed ahead of the other messages.
        outcome.status = Outcome::Status::Failed;
        outcome.messages.insert(outcome.messages.begin(), kForeign);
        ++outcome.failureCount;
    }
    return outcome;
}

// Follows the same precedence as checkOutcome, but expects no status line, since no check ran. The
// path and notes are kept even when the load failed.
FirstLoad firstLoad(const Task& task, const std::string& received, const ProcessEnd& end,
                    double limitSeconds) {
    const Report report = readReport(task.secret, received);
    FirstLoad load;
    load.path = report.path;
    load.notes = report.notes;
    if (end.timedOut) {
        load.outcome = failed("the library did not load, make an object and unload within " +
                              std::to_string(static_cast<int>(limitSeconds)) + " s: it hangs " +
                              during(report.stage));
    } else if (!report.error.empty()) {
        // Set only when the child itself reported that loading failed; a crash, hang or early exit
        // leaves it false.
        load.unusable = true;
        load.outcome = failed(report.error);
    } else if (!report.ended) {
        load.outcome = failed(stopped(end, report.stage));
    } else if (!end.clean) {
        load.outcome = failed("the process that loaded the library ended with " + end.how +
                              " after unloading it");
    }
    if (report.foreign) {
        load.outcome.status = Outcome::Status::Failed;
        load.outcome.messages.insert(load.outcome.messages.begin(), kForeign);
        ++load.outcome.failureCount;
    }
    // Worked out last, because foreign output can still turn a passed load into a failed one.
    load.loaded = load.outcome.status != Outcome::Status::Failed;
    return load;
}

} // namespace kerrow::validator::detail

namespace kerrow::validator {

FirstLoad loadIsolated(const std::string& library, double limitSeconds) {
    // The empty check name makes this a first load; the seed and level are then not used.
    detail::Task task{detail::freshSecret(), library, "", 0, 1};
    const detail::Ran ran = detail::runInChild(task, limitSeconds);
    FirstLoad load = detail::firstLoad(task, ran.received, ran.end, limitSeconds);
    load.outcome.seconds = ran.seconds;
    return load;
}

Outcome runIsolated(const Check& check, const std::string& library, uint64_t seed, int level,
                    double limitSeconds) {
    // Built the same way as the name findCheck compares, so the child finds this very check. Each
    // run draws a new secret.
    detail::Task task{detail::freshSecret(), library,
                      std::string(check.group) + "/" + std::string(check.name), seed, level};
    const detail::Ran ran = detail::runInChild(task, limitSeconds);
    Outcome outcome = detail::checkOutcome(task, ran.received, ran.end, limitSeconds);
    outcome.seconds = ran.seconds;
    return outcome;
}

} // namespace kerrow::validator
