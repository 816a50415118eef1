#pragma once
// Drives real windows as a person would: a virtual X display of the test's own, the real
// pointer and keyboard through XTest, the screen's pixels read back, and the program under
// test run with its stderr read line by line as it comes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib's own, kept out of this header: its macros clash with the test framework's names.
struct _XDisplay;

namespace kerrow::play_test {

// Generous: a loaded 2-core machine starting Wine is slow, and a hang is a hang either way.
inline constexpr std::chrono::seconds kPatience{60};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class VirtualDisplay {
public:
    // Starts Xvfb on a display number it picks itself; throws std::runtime_error.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The real pointer and keyboard, as a person's would arrive.
    void movePointer(int32_t x, int32_t y);
    void pressButton();
    void releaseButton();
    void pressKey(const char* keyName);
    int32_t pointerX() const { return pointerX_; }
    int32_t pointerY() const { return pointerY_; }

    // 0x00RRGGBB, rows from the top.
    std::vector<uint32_t> read(const Rect& area) const;
    // A top-level window of that title, where it is on the screen.
    std::optional<Rect> windowNamed(const std::string& title) const;
    Rect screen() const;

private:
    pid_t server_ = -1;
    std::string name_;
    _XDisplay* x_ = nullptr;
    int32_t pointerX_ = -1;
    int32_t pointerY_ = -1;
};

// A PNG of the pixels.
void writePicture(const std::filesystem::path& path, const Rect& size,
                  const std::vector<uint32_t>& pixels);

class WindowProgram {
public:
    // Runs `argv` in `directory` with `environment` added to this process's.
    WindowProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::filesystem::path& directory);
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // The next line of stderr that is `prefix` or starts with it and a space (or `prefix`
    // ends in one); every line read is kept. Throws
    // std::runtime_error when the program ends or stays silent too long first.
    std::string waitForLine(std::string_view prefix);
    const std::vector<std::string>& lines() const { return lines_; }
    pid_t pid() const { return child_; }
    // Waits for the exit; throws std::runtime_error after kPatience. -1 for a death by a
    // signal.
    int waitForExit();
    std::string out() const;
    std::string transcript() const;

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t child_ = -1;
    int err_ = -1;
    std::filesystem::path outPath_;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t consumed_ = 0;
    bool exited_ = false;
};

// Runs a program to its end; answers its exit status.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

} // namespace kerrow::play_test
