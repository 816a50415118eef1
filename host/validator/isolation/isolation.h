#pragma once
// Runs one step with the library so that whatever the library does to it, a crash, a hang
// or a forged answer included, the validator lives on to report it. The library is loaded
// and called only in processes of their own, never in the validator's: natively a forked
// child, on Windows the validator program started again. Each process gets a secret that
// frames every line it sends back, so bytes the library writes into the channel it inherits
// cannot pass for a result.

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
    std::vector<std::string> notes; // what the run depended on
};

// What the first load found: the file really loaded, or why it could not be.
struct FirstLoad {
    bool loaded = false;
    bool unusable = false; // the file is no library of this interface: exit 2
    std::string path;      // the full path of the file really loaded
    std::vector<std::string> notes;
    Outcome outcome; // failed when the library crashed, hung or ended the process
};

// Loads the library once, makes and closes one object, and unloads it, all in a process of
// its own: its constructors, DllMain and makeModule show their faults here first.
FirstLoad loadIsolated(const std::string& library, double limitSeconds);

Outcome runIsolated(const Check& check, const std::string& library, uint64_t seed, int level,
                    double limitSeconds);

// Makes the validator the reaper of every process its steps leave behind; once, at the start.
void adoptOrphans();

#if defined(_WIN32)
// True in the validator program started again for one step, which it then does, leaving the
// process's exit status in `status`.
bool runStepProcess(int argc, char** argv, int& status);
#endif

namespace detail {

// One step as the parent asks for it and the child reads it back.
struct Task {
    std::string secret;
    std::string library;
    std::string check; // group/name, or empty for the first load
    uint64_t seed = 0;
    int level = 1;
};
std::string encodeTask(const Task& task);
bool decodeTask(const std::string& text, Task& task);

// Does the task in this process; every line it sends goes to `send`. Returns when done.
void performTask(const Task& task, void (*send)(const std::string& line));

// How the child's process ended, as the platform saw it.
struct ProcessEnd {
    bool timedOut = false;
    bool clean = false;   // exited with status 0
    bool crashed = false; // a signal or an exception, not an exit
    std::string how;      // "exit status 3", "signal 11 (Segmentation fault)", ...
};

// What the channel held at the end, read back against the task's secret.
Outcome checkOutcome(const Task& task, const std::string& received, const ProcessEnd& end,
                     double limitSeconds);
FirstLoad firstLoad(const Task& task, const std::string& received, const ProcessEnd& end,
                    double limitSeconds);

std::string freshSecret();

// What one step's process sent and how it ended: the platform's part of isolation.
struct Ran {
    std::string received;
    ProcessEnd end;
    double seconds = 0.0;
};
Ran runInChild(const Task& task, double limitSeconds);

} // namespace detail

} // namespace kerrow::validator
