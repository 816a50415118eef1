#include "host/validator/isolation/isolation.h"
#include "host/validator/watches/sanitized_build.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(KERROW_ADDRESS_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

namespace kerrow::validator {

namespace {

using Clock = std::chrono::steady_clock;

// The child's outcome through the pipe: a status letter and the failure count on the first
// line, one message a line after it, and "." alone to say it is complete.
std::string encode(const Outcome& outcome) {
    const char letter = outcome.status == Outcome::Status::Passed   ? 'P'
                        : outcome.status == Outcome::Status::Failed ? 'F'
                                                                    : 'S';
    std::string text = std::string(1, letter) + std::to_string(outcome.failureCount) + "\n";
    for (std::string message : outcome.messages) {
        for (char& c : message) {
            c = c == '\n' ? ' ' : c;
        }
        text += message + "\n";
    }
    return text + ".\n";
}

bool decode(const std::string& text, Outcome& outcome) {
    if (text.size() < 4 || text.compare(text.size() - 3, 3, "\n.\n") != 0) {
        return false;
    }
    const char letter = text[0];
    outcome.status = letter == 'P'   ? Outcome::Status::Passed
                     : letter == 'F' ? Outcome::Status::Failed
                                     : Outcome::Status::Skipped;
    outcome.failureCount = std::atoi(text.c_str() + 1);
    size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == ".") {
            break;
        }
        outcome.messages.push_back(line);
    }
    return true;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) {
            return;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

[[noreturn]] void runChild(int fd, const Check& check, const host::ModuleLibrary& library,
                           uint64_t seed, int level) {
    Outcome outcome = detail::runHere(check, library, seed, level);
#if defined(KERROW_ADDRESS_SANITIZED)
    // The child ends without the sanitizer's exit-time leak check: ask for one here.
    if (__lsan_do_recoverable_leak_check() != 0) {
        outcome.status = Outcome::Status::Failed;
        outcome.messages.push_back("memory leaked (the leak checker's report is above)");
        ++outcome.failureCount;
    }
#endif
    writeAll(fd, encode(outcome));
    close(fd);
    _exit(0);
}

std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "crashed: signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

Outcome runIsolated(const Check& check, const host::ModuleLibrary& library, uint64_t seed,
                    int level, double limitSeconds) {
    const Clock::time_point started = Clock::now();
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        Outcome failed{Outcome::Status::Failed, {"cannot make a pipe for the check"}, 1, 0.0};
        return failed;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        runChild(fds[1], check, library, seed, level);
    }
    close(fds[1]);
    Outcome outcome;
    if (child < 0) {
        close(fds[0]);
        return Outcome{Outcome::Status::Failed, {"cannot start the check's process"}, 1, 0.0};
    }

    std::string received;
    bool timedOut = false;
    const Clock::time_point deadline =
        started + std::chrono::milliseconds(static_cast<int64_t>(limitSeconds * 1000.0));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left < 1000 ? left : 1000));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        received.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    const bool complete = decode(received, outcome);
    if (timedOut) {
        outcome =
            Outcome{Outcome::Status::Failed,
                    {"did not finish within " + std::to_string(static_cast<int>(limitSeconds)) +
                     " s: the library hangs (or is far too slow)"},
                    1,
                    outcome.seconds};
    } else if (!complete) {
        // A sanitizer that stops the process on what it found ends it with a status instead.
        const std::string end =
            WIFSIGNALED(status)
                ? describeEnd(status)
                : "crashed: its process " + describeEnd(status) + " before the check was done";
        outcome = Outcome{Outcome::Status::Failed, {"the library " + end}, 1, outcome.seconds};
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Finished, then failed on the way out: a memory checker's verdict at exit.
        outcome.status = Outcome::Status::Failed;
        outcome.messages.push_back("the check's process " + describeEnd(status) +
                                   " after the check (see the report above)");
        ++outcome.failureCount;
    }
    return outcome;
}

} // namespace kerrow::validator
