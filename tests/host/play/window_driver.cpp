/*
 * Launches programs as child processes and works their windows on a private X server.
 * VirtualDisplay learns its display number through a pipe, then shares one Xlib connection between
 * input, window lookup and pixel reads. WindowProgram splits a child's stderr into lines that
 * waitForLine consumes in order, while stdout goes to a file. Nothing here ties a program to a
 * display: the caller's environment entries have to do that. Children are started through spawn,
 * and failures to start or to answer in time surface as std::runtime_error.
 */
#include "tests/host/play/window_driver.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace kerrow::play_test {

namespace {

using Clock = std::chrono::steady_clock;

// The result points into the given strings, so they must outlive it and stay unchanged. The null
// at the end marks where the list stops, as posix_spawn expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Builds the child's environment with one value per overridden name: an inherited "DISPLAY=:0" is
// dropped when `added` holds "DISPLAY=:5". Entries within `added` are not checked against each
// other.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& a : added) {
            // Names are compared up to the "="; in an entry without one, find gives npos and the
            // whole text counts as the name.
            replaced = replaced || a.substr(0, a.find('=')) == name;
        }
        if (!replaced) {
            all.push_back(entry);
        }
    }
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

// Takes argv by value because posix_spawnp wants writable char pointers. argv must hold at least
// the program's name, which is looked up in PATH when it has no slash.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions) {
    std::vector<std::string> env = environmentWith(environment);
    pid_t child = -1;
    // The temporary pointer arrays live until the end of this statement, which covers the call.
    // The error comes back as the return value, not through errno.
    const int failed = posix_spawnp(&child, argv[0].c_str(), actions, nullptr,
                                    cStrings(argv).data(), cStrings(env).data());
    if (failed != 0) {
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(failed));
    }
    return child;
}

// True means the child has been reaped and `status` is filled in. On false it is still unreaped,
// and the caller has to deal with it.
bool waitWithin(pid_t child, int& status, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    // Xvfb inherits the write end under the same descriptor number, which is why that number can
    // be passed as an argument.
    int ready[2];
    if (pipe(ready) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    // Xvfb picks a free display number and writes it here once it accepts clients.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-noreset"},
                    {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a server that dies early ends the pipe, and the loop below stops at
    // once instead of waiting out the deadline.
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    const auto deadline = Clock::now() + kPatience;
    // The number may arrive in pieces, so only the newline proves it complete. Polling in slices
    // of 100 ms lets the deadline be checked even when nothing comes.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (poll(&wait, 1, 100) > 0) {
            char chunk[32];
            const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            number.append(chunk, static_cast<size_t>(got));
        }
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not start");
    }
    // "7\n" becomes ":7", the form XOpenDisplay takes.
    name_ = ":" + number.substr(0, number.find('\n'));
    x_ = XOpenDisplay(name_.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    // XTest is required because the pointer and key methods inject their events through it.
    if (x_ == nullptr || !XTestQueryExtension(x_, &event, &error, &major, &minor)) {
        throw std::runtime_error("no display with XTest at " + name_);
    }
}

// The connection closes before the server is stopped, since Xlib by default ends the whole process
// when it finds a connection broken. SIGTERM gives the server ten seconds to tidy up; after
// SIGKILL the blocking wait reaps it.
VirtualDisplay::~VirtualDisplay() {
    if (x_ != nullptr) {
        XCloseDisplay(x_);
    }
    kill(server_, SIGTERM);
    int status = 0;
    if (!waitWithin(server_, status, std::chrono::seconds(10))) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
    }
}

// Takes screen coordinates. XSync returns once the server has processed the motion, but the
// program under test may not have handled its event yet. The stored position is the last one asked
// for here, and -1 before the first move.
void VirtualDisplay::movePointer(int32_t x, int32_t y) {
    XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
    XSync(x_, False);
    pointerX_ = x;
    pointerY_ = y;
}

// The button stays down until releaseButton, so a drag is pressButton, one or more movePointer
// calls, then releaseButton.
void VirtualDisplay::pressButton() {
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XSync(x_, False);
}

void VirtualDisplay::releaseButton() {
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XSync(x_, False);
}

// Takes an X keysym name such as "Return" and sends both press and release. No modifier is held,
// so "A" types a lower-case letter.
void VirtualDisplay::pressKey(const char* keyName) {
    const KeyCode code = XKeysymToKeycode(x_, XStringToKeysym(keyName));
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
}

Rect VirtualDisplay::screen() const {
    return {0, 0, DisplayWidth(x_, DefaultScreen(x_)), DisplayHeight(x_, DefaultScreen(x_))};
}

// The area must lie wholly on the screen, as XGetImage requires for the root window. Pixel (x, y)
// of the area lands at index y * width + x, the layout writePicture takes.
std::vector<uint32_t> VirtualDisplay::read(const Rect& area) const {
    XImage* image =
        XGetImage(x_, DefaultRootWindow(x_), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot read the screen there");
    }
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
    for (int32_t y = 0; y < area.height; ++y) {
        for (int32_t x = 0; x < area.width; ++x) {
            // The mask clears the bits above the 24 colour bits.
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Searches breadth-first through three levels below the root for an exact title. It looks once and
// does not wait, so nullopt can also mean that the window is not mapped yet.
std::optional<Rect> VirtualDisplay::windowNamed(const std::string& title) const {
    // Top-level windows and, below a frame, their clients.
    std::vector<Window> pending{DefaultRootWindow(x_)};
    for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
        std::vector<Window> next;
        for (const Window parent : pending) {
            Window root = 0, up = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(x_, parent, &root, &up, &children, &count) == 0) {
                continue;
            }
            for (unsigned i = 0; i < count; ++i) {
                char* name = nullptr;
                XWindowAttributes attributes{};
                // Attributes are fetched only after the title matches. IsViewable also demands
                // that the window's ancestors are mapped.
                if (XFetchName(x_, children[i], &name) != 0 && name != nullptr && title == name &&
                    XGetWindowAttributes(x_, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    XFree(name);
                    int x = 0, y = 0;
                    Window child = 0;
                    // The attributes give a position relative to the parent, so the window's own
                    // origin is translated to the root: a client at (4, 24) in a borderless frame
                    // at (100, 50) is reported at (104, 74).
                    XTranslateCoordinates(x_, children[i], DefaultRootWindow(x_), 0, 0, &x, &y,
                                          &child);
                    XFree(children);
                    return Rect{x, y, attributes.width, attributes.height};
                }
                if (name != nullptr) {
                    XFree(name);
                }
                // A window with the right title that is not viewable is queued too, so its
                // children are still searched.
                next.push_back(children[i]);
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        pending = std::move(next);
    }
    return std::nullopt;
}

// `pixels` must hold at least width * height values in row order. The unique_ptr closes the file
// on return and on a throw.
void writePicture(const std::filesystem::path& path, const Rect& size,
                  const std::vector<uint32_t>& pixels) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"),
                                                        std::fclose);
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callback given, libpng reports a failure by jumping back here, so this has to
    // stand before the calls that write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path.string());
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.width),
                 static_cast<png_uint_32>(size.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(size.width) * 3);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * size.width + x)];
            // PNG wants red, green, blue in that order: 0x123456 is stored as 0x12, 0x34, 0x56,
            // each cast keeping the low eight bits.
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

WindowProgram::WindowProgram(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment,
                             const std::filesystem::path& directory)
    : outPath_(directory / "stdout.txt") {
    int err[2];
    if (pipe(err) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // File actions run in order, so a relative outPath_ is opened from this process's directory
    // before the child moves to its own.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    child_ = spawn(argv, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the pipe would never report its end, because this process would still hold a
    // write end.
    close(err[1]);
    err_ = err[0];
}

// After waitForExit the child is already reaped and its pid may belong to another process, so the
// signal is sent only when exited_ is unset.
WindowProgram::~WindowProgram() {
    if (!exited_) {
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    close(err_);
}

// Does at most one successful read and moves complete lines to lines_. True means that bytes came,
// not that a line was completed; false means either the end of the pipe or the deadline.
bool WindowProgram::readSome(Clock::time_point deadline) {
    pollfd wait{err_, POLLIN, 0};
    while (Clock::now() < deadline) {
        if (poll(&wait, 1, 50) > 0) {
            char chunk[4096];
            const ssize_t got = ::read(err_, chunk, sizeof chunk);
            if (got <= 0) {
                return false;
            }
            pending_.append(chunk, static_cast<size_t>(got));
            // Windows' console ends its lines with "\r\n".
            for (size_t end = 0; (end = pending_.find('\n')) != std::string::npos;) {
                // With "ok\r\nmo" pending, "ok" becomes a line and "mo" stays for the next read.
                const size_t length = end > 0 && pending_[end - 1] == '\r' ? end - 1 : end;
                lines_.push_back(pending_.substr(0, length));
                pending_.erase(0, end + 1);
            }
            return true;
        }
    }
    return false;
}

// `prefix` must not be empty, as its last character is looked at. Lines passed over count as
// consumed, so a later call cannot find them: wait for lines in the order they are printed. The
// deadline covers the whole call, not each line.
std::string WindowProgram::waitForLine(std::string_view prefix) {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        while (consumed_ < lines_.size()) {
            const std::string& line = lines_[consumed_++];
            // Whole words: waiting for "mouse move 5,4" is not met by "mouse move 5,40".
            if (line.starts_with(prefix) && (line.size() == prefix.size() || prefix.back() == ' ' ||
                                             line[prefix.size()] == ' ')) {
                return line;
            }
        }
        if (!readSome(deadline)) {
            throw std::runtime_error("no line '" + std::string(prefix) + "' came; it said:\n" +
                                     transcript());
        }
    }
}

// Can succeed only once per program, because waitpid reaps the child.
int WindowProgram::waitForExit() {
    // Reads on while it runs, so that a full pipe never holds it up; a helper process it
    // leaves behind may keep the pipe open, so the exit is what ends the wait.
    const auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) != child_) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("the program did not end; it said:\n" + transcript());
        }
        // Once the pipe has ended readSome returns at once, and the short sleep keeps this from
        // becoming a busy loop.
        if (!readSome(Clock::now() + std::chrono::milliseconds(50))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    exited_ = true;
    // Collects what was still in the pipe at the exit, stopping at its end or after 50 ms of
    // silence.
    while (readSome(Clock::now() + std::chrono::milliseconds(50))) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the file afresh on each call; while the program runs, that is only what it has flushed so
// far.
std::string WindowProgram::out() const {
    std::ifstream in(outPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Includes the unfinished last line, so words printed without a newline before a crash still show
// in the error messages.
std::string WindowProgram::transcript() const {
    std::string all;
    for (const std::string& line : lines_) {
        all += line + "\n";
    }
    return all + pending_;
}

// Blocks without a time limit and discards the program's output. A death by a signal gives -1.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t child = spawn(argv, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kerrow::play_test
