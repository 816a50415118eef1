#include "host/audio_files/piped_input.h"

#include "host/audio_files/audio_format.h"
#include "host/program/program_error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kerrow::audio_files {

namespace {

[[noreturn]] void failToRead(const std::string& name, int error, const std::string& doing = "") {
    throw program::ProgramError("cannot read '" + name + "': " + std::strerror(error) + doing);
}

// Reads until `size` bytes or the end; answers how many, -1 on an error.
ssize_t readFully(int descriptor, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t now = read(descriptor, data + got, size - got);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now < 0) {
            return -1;
        }
        if (now == 0) {
            break;
        }
        got += static_cast<size_t>(now);
    }
    return static_cast<ssize_t>(got);
}

bool writeFully(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t now = write(descriptor, data, size);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            return false;
        }
        data += now;
        size -= static_cast<size_t>(now);
    }
    return true;
}

// Copies the rest of `from` after `start`; false, with errno set, on a failure either side.
bool copyRest(int from, int to, const std::string& start) {
    if (!writeFully(to, start.data(), start.size())) {
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!writeFully(to, buffer.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
}

} // namespace

bool cannotSeek(int descriptor) {
    return lseek(descriptor, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

PipedInput::PipedInput(int source, const std::string& name) {
    std::string start(kSniffBytes, '\0');
    const ssize_t looked = readFully(source, start.data(), start.size());
    if (looked < 0) {
        const int error = errno;
        close(source);
        failToRead(name, error);
    }
    start.resize(static_cast<size_t>(looked));

    const int kind = containerOfStart(start);
    if (kind == 0 && id3Length(start) == 0) {
        close(source);
        throw program::ProgramError(notReadable(name));
    }
    if (kind == 0 || kind == SF_FORMAT_FLAC || kind == SF_FORMAT_CAF || kind == SF_FORMAT_RF64) {
        std::string spool = (std::filesystem::temp_directory_path() / ".kerrow-in.XXXXXX").string();
        readable_ = mkostemp(spool.data(), O_CLOEXEC);
        if (readable_ < 0) {
            const int error = errno;
            close(source);
            failToRead(name, error, " (making a temporary file)");
        }
        unlink(spool.c_str());
        if (!copyRest(source, readable_, start)) {
            const int error = errno;
            close(source);
            close(readable_);
            failToRead(name, error, " (copying it into a temporary file)");
        }
        close(source);
        lseek(readable_, 0, SEEK_SET);
        return;
    }

    kind_ = kind;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        close(source);
        failToRead(name, error);
    }
    readable_ = ends[0];
    // The relay owns both its ends: it may still wait on a silent source when we are done.
    std::thread([from = source, to = ends[1], start] {
        // A reader that stopped early makes our writes fail with EPIPE, not end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        copyRest(from, to, start);
        close(to);
        close(from);
    }).detach();
}

PipedInput::~PipedInput() {
    // A relay still writing then fails and finishes; one still waiting ends with the program.
    close(readable_);
}

} // namespace kerrow::audio_files
