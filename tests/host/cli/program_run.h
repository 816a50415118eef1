#pragma once
// Runs the built kerrow program as a user would, in a scratch directory of its own.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kerrow::cli_test {

struct RunResult {
    int status = -1;       // the exit status; -1 when the program did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    long peakMemoryKb = 0; // the largest resident set it had
    std::string out;
    std::string err;
};

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every name in it, temporary files included.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// The program with these arguments, started in `directory` with standard input read from
// `standardInput`, and standard output written to `standardOutput` if named (RunResult::out
// is then empty), else captured; wait() collects what it did.
class KerrowProcess {
public:
    KerrowProcess(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                  const std::string& standardInput = "/dev/null",
                  const std::string& standardOutput = "");
    ~KerrowProcess();
    KerrowProcess(const KerrowProcess&) = delete;
    KerrowProcess& operator=(const KerrowProcess&) = delete;

    pid_t pid() const { return pid_; }
    RunResult wait();

private:
    // Outside the scratch directory, so that the program's own output is all it holds.
    ScratchDirectory capture_;
    pid_t pid_ = -1;
    bool captured_ = true;
};

// The program with these arguments, run in `directory` to its end.
RunResult runKerrow(const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory,
                    const std::string& standardInput = "/dev/null",
                    const std::string& standardOutput = "");

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

} // namespace kerrow::cli_test
