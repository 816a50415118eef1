#include "host/validator/isolation/isolation.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kerrow::validator {

namespace {

using Clock = std::chrono::steady_clock;

int gChannel = -1;

void sendLine(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(gChannel, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Reads what is there now; false once the writers have all gone.
bool drain(int fd, std::string& received) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            received.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0; // EAGAIN: open but empty
    }
}

std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const char* close = std::strrchr(text, ')');
        if (n == 0 || close == nullptr) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(close + 1, " %c %d", &state, &parent) == 2 &&
            std::to_string(parent) == self) {
            children.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
    }
    closedir(proc);
    return children;
}

// Ends every process the step left: its group, then whatever left the group and came to
// this process, the reaper of orphans, until none is left. The validator starts no other.
void endLeftovers(pid_t group) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < giveUp) {
        kill(-group, SIGKILL);
        for (pid_t child : childrenOfThisProcess()) {
            kill(child, SIGKILL);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) {
            return;
        }
        poll(nullptr, 0, 5);
    }
}

} // namespace

namespace detail {

Ran runInChild(const detail::Task& task, double limitSeconds) {
    const Clock::time_point started = Clock::now();
    Ran ran;
    std::fflush(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ran.end.how = "no pipe could be made for it";
        return ran;
    }
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own, so that what it starts can be ended with it; and the library's
        // own printing goes to stderr, away from the report.
        setpgid(0, 0);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        close(fds[0]);
        gChannel = fds[1];
        detail::performTask(task, &sendLine);
        close(gChannel);
        _exit(0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        ran.end.how = "its process could not be started";
        return ran;
    }
    setpgid(child, child);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);

    const Clock::time_point deadline =
        started + std::chrono::milliseconds(static_cast<int64_t>(limitSeconds * 1000.0));
    bool open = true;
    int status = 0;
    bool exited = false;
    while (!exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ran.end.timedOut = true;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        // Once the channel is closed the process is on its way out: look again soon.
        const int64_t step = open ? 50 : 1;
        const int timeout = static_cast<int>(left < step ? left : step);
        poll(open ? &wait : nullptr, open ? 1 : 0, timeout);
        if (open) {
            open = drain(fds[0], ran.received);
        }
        const pid_t done = waitpid(child, &status, WNOHANG);
        exited = done == child || (done < 0 && errno != EINTR);
    }
    if (ran.end.timedOut) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // What it wrote before it ended; a process it started may hold the pipe open.
        drain(fds[0], ran.received);
        ran.end.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ran.end.crashed = WIFSIGNALED(status);
        ran.end.how = describeEnd(status);
    }
    close(fds[0]);
    endLeftovers(child);
    ran.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return ran;
}

} // namespace detail

void adoptOrphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

} // namespace kerrow::validator
