/*
 * Starts the program with its standard streams tied to files, waits for it and hands back exit
 * status, signal, peak memory and text. Output goes to files rather than pipes, so a program that
 * writes a lot cannot stall on a full pipe before wait() reads it. `pid_` is positive only while
 * there is a child still to be collected; wait() is meant to be called once, and the destructor
 * ends a child that was not waited for.
 */
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kerrow::cli_test {

ScratchDirectory::ScratchDirectory() {
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kerrow-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // A directory without owner write permission could not be emptied, so the permissions are
    // added back first. The error codes keep both calls from throwing out of a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

KerrowProcess::KerrowProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory,
                             const std::string& standardInput, const std::string& standardOutput)
    : captured_(standardOutput.empty()) {
    const std::string outPath = captured_ ? capture_ / "stdout" : standardOutput;
    const std::string errPath = capture_ / "stderr";

    std::vector<std::string> words{KERROW_CLI_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into `words`, which must stay unchanged until the spawn.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so relative paths in the opens above are resolved
    // before the program's directory changes.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // Passing `environ` hands on what a test has set with setenv, such as LD_DEBUG.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + words[0]);
    }
}

KerrowProcess::~KerrowProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

RunResult KerrowProcess::wait() {
    int status = 0;
    struct rusage usage {};
    // wait4 also gives the resource usage of this one child; Linux counts ru_maxrss in kilobytes.
    wait4(pid_, &status, 0, &usage);
    // The child is collected and its number may be reused, so the destructor must not kill it.
    pid_ = -1;
    RunResult result;
    result.peakMemoryKb = usage.ru_maxrss;
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = captured_ ? readText(capture_ / "stdout") : std::string();
    result.err = readText(capture_ / "stderr");
    return result;
}

RunResult runKerrow(const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, const std::string& standardInput,
                    const std::string& standardOutput) {
    return KerrowProcess(arguments, directory, standardInput, standardOutput).wait();
}

} // namespace kerrow::cli_test
