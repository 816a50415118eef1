#include "host/audio_files/pending_file.h"

#include "host/audio_files/removal_on_signal.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kerrow::audio_files {

namespace {

namespace fs = std::filesystem;

constexpr const char* kKept = "it exists, and --no-clobber keeps it";
constexpr const char* kTemporaryPattern = ".kerrow-XXXXXX";
// Room is taken this far ahead of what is written, so that a temporary file left by a run
// that could not clean up (SIGKILL) holds little more than its content.
constexpr int64_t kReserveStep = int64_t{64} << 20;

std::string reasonFor(int error) {
    return std::strerror(error);
}

std::string directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// Where the name leads, link by link. Links through /proc (/dev/stdout, /dev/fd/N) name an
// open descriptor rather than a file and are written through as they stand.
struct Resolved {
    std::string path;
    bool throughProc = false;
};

Resolved followLinks(const std::string& destination, const PendingFile& pending) {
    Resolved resolved{destination};
    for (int hops = 0;; ++hops) {
        if (resolved.path.starts_with("/proc/")) {
            resolved.throughProc = true;
            return resolved;
        }
        struct stat status {};
        if (lstat(resolved.path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return resolved;
        }
        if (hops == 40) {
            pending.fail(reasonFor(ELOOP));
        }
        std::vector<char> link(static_cast<size_t>(status.st_size) + 256);
        const ssize_t length = readlink(resolved.path.c_str(), link.data(), link.size());
        if (length < 0) {
            pending.fail(reasonFor(errno));
        }
        const fs::path next(std::string(link.data(), static_cast<size_t>(length)));
        resolved.path = next.is_absolute() ? next.string()
                                           : (fs::path(directoryOf(resolved.path)) / next).string();
    }
}

void writeAll(int descriptor, const char* data, size_t size, const PendingFile& pending) {
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            pending.fail(reasonFor(written < 0 ? errno : EIO));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

bool identityOf(const std::string& path, int standard, struct stat& status) {
    return path == "-" ? fstat(standard, &status) == 0 : stat(path.c_str(), &status) == 0;
}

} // namespace

bool writesOver(const std::string& destination, const std::string& source) {
    struct stat out {};
    struct stat in {};
    // Only a plain file is written over; a device or a pipe is written through.
    return identityOf(destination, STDOUT_FILENO, out) && S_ISREG(out.st_mode) &&
           identityOf(source, STDIN_FILENO, in) && out.st_dev == in.st_dev &&
           out.st_ino == in.st_ino;
}

PendingFile::PendingFile(std::string destination, bool mayReplace)
    : destination_(std::move(destination)), mayReplace_(mayReplace) {
    guardSignals();
    if (destination_.empty() || destination_.back() == '/') {
        fail(destination_.empty() ? "the name is empty" : "it is a directory");
    }
    if (destination_ == "-") {
        kind_ = Kind::Stream;
        stream_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (stream_ < 0) {
            fail(reasonFor(errno));
        }
        openUnnamedTemporary(fs::temp_directory_path().string());
        return;
    }
    const Resolved resolved = followLinks(destination_, *this);
    target_ = resolved.path;
    struct stat status {};
    existed_ = stat(target_.c_str(), &status) == 0;
    if (existed_ && S_ISDIR(status.st_mode)) {
        fail("it is a directory");
    }
    if (resolved.throughProc || (existed_ && !S_ISREG(status.st_mode))) {
        kind_ = Kind::Stream;
        // Opened now, so that a name the user may not write fails before any work.
        stream_ = open(resolved.throughProc ? destination_.c_str() : target_.c_str(),
                       O_WRONLY | O_CLOEXEC);
        if (stream_ < 0) {
            fail(reasonFor(errno));
        }
        openUnnamedTemporary(fs::temp_directory_path().string());
        return;
    }
    if (existed_ && !mayReplace_) {
        fail(kKept);
    }
    if (existed_ && access(target_.c_str(), W_OK) != 0) {
        fail(reasonFor(errno));
    }
    if (existed_ && status.st_nlink > 1) {
        kind_ = Kind::Overwrite;
        openUnnamedTemporary(directoryOf(target_));
        return;
    }
    openNamedTemporary(directoryOf(target_));
    if (temporary_ < 0) {
        // A writable file in a directory we may not add to: filled in place instead.
        if (!existed_) {
            fail(reasonFor(errno));
        }
        kind_ = Kind::Overwrite;
        openUnnamedTemporary(fs::temp_directory_path().string());
        return;
    }
    // The finished file gets the mode it had, or what any new file would.
    mode_t mode = 0;
    if (existed_) {
        mode = status.st_mode & 07777;
        if (fchown(temporary_, status.st_uid, status.st_gid) != 0) {
            // Only root may give a file away; anyone else's copy is theirs, as with cp.
        }
    } else {
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
    }
    fchmod(temporary_, mode);
}

PendingFile::~PendingFile() {
    if (!temporaryName_.empty() && !committed_) {
        unlink(temporaryName_.c_str());
    }
    forgetOnSignal(removalSlot_);
    if (temporary_ >= 0) {
        close(temporary_);
    }
    if (stream_ >= 0) {
        close(stream_);
    }
}

// Hidden and unique beside the target, so that the rename stays on one file system and
// replaces the target in one step; short, so that any name the directory takes can be
// written. Leaves temporary_ at -1 and errno set on failure.
void PendingFile::openNamedTemporary(const std::string& directory) {
    std::string name = (fs::path(directory) / kTemporaryPattern).string();
    temporary_ = mkostemp(name.data(), O_CLOEXEC);
    if (temporary_ >= 0) {
        temporaryName_ = std::move(name);
        removalSlot_ = removeOnSignal(temporaryName_);
    }
}

// Gone from the directory at once, so that nothing is left however the program ends.
void PendingFile::openUnnamedTemporary(const std::string& directory) {
    std::string name = (fs::path(directory) / kTemporaryPattern).string();
    temporary_ = mkostemp(name.data(), O_CLOEXEC);
    if (temporary_ < 0) {
        fail(reasonFor(errno) + " (making a temporary file in " + directory + ")");
    }
    unlink(name.c_str());
}

void PendingFile::fail(const std::string& reason) const {
    throw program::ProgramError("cannot write '" + destination_ + "': " + reason);
}

void PendingFile::copyInto(int destination) const {
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = pread(temporary_, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail(reasonFor(errno));
        }
        if (got == 0) {
            return;
        }
        writeAll(destination, buffer.data(), static_cast<size_t>(got), *this);
        at += got;
    }
}

void PendingFile::fillTarget() const {
    // Once the target is touched it must be filled to the end: a signal waits until then.
    const SignalsHeld held;
    struct stat finished {};
    fstat(temporary_, &finished);
    const int file = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        fail(reasonFor(errno));
    }
    // Room for all of it first: a full disk fails here, with the old content whole.
    if (const int error = posix_fallocate(file, 0, finished.st_size);
        error != 0 && error != EOPNOTSUPP && error != EINVAL) {
        close(file);
        fail(reasonFor(error));
    }
    try {
        copyInto(file);
    } catch (...) {
        close(file);
        throw;
    }
    const bool cut = ftruncate(file, finished.st_size) == 0;
    const int error = errno;
    if (close(file) != 0 || !cut) {
        fail(reasonFor(cut ? errno : error));
    }
}

void PendingFile::reserve(int64_t bytes) {
    reserveGoal_ = bytes;
    reservedTo_ = 0;
    wrote(0);
}

void PendingFile::wrote(int64_t bytes) {
    if (reservedTo_ >= reserveGoal_ || bytes + kReserveStep / 2 < reservedTo_) {
        return;
    }
    const int64_t to = std::min(reserveGoal_, bytes + kReserveStep);
    if (fallocate(temporary_, FALLOC_FL_KEEP_SIZE, 0, to) == 0) {
        reserved_ = true;
        reservedTo_ = to;
    } else {
        reserveGoal_ = 0; // a disk too full or a file system without it: write as it comes
    }
}

void PendingFile::commit() {
    // Room taken and not used goes back; failing that it is only room, so no error.
    if (struct stat written{}; reserved_ && fstat(temporary_, &written) == 0) {
        const off_t block = std::max<off_t>(written.st_blksize, 512);
        const off_t used = (written.st_size + block - 1) / block * block;
        if (written.st_blocks * 512 > used) {
            [[maybe_unused]] const int trimmed = ftruncate(temporary_, written.st_size);
        }
    }
    switch (kind_) {
    case Kind::Replace:
        // A file that appeared meanwhile is kept too: link() never replaces one.
        if (!mayReplace_) {
            if (link(temporaryName_.c_str(), target_.c_str()) != 0) {
                fail(errno == EEXIST ? kKept : reasonFor(errno));
            }
            unlink(temporaryName_.c_str());
        } else if (std::rename(temporaryName_.c_str(), target_.c_str()) != 0) {
            // A file another user owns in a sticky directory, or one mounted on its own:
            // its content can still be replaced where the name cannot.
            const int error = errno;
            if (!existed_ || (error != EPERM && error != EACCES && error != EBUSY)) {
                fail(reasonFor(error));
            }
            fillTarget();
            unlink(temporaryName_.c_str());
        }
        break;
    case Kind::Overwrite:
        fillTarget();
        break;
    case Kind::Stream: {
        // A plain file reached through /proc starts afresh; anything else takes the bytes.
        struct stat status {};
        if (destination_ != "-" && fstat(stream_, &status) == 0 && S_ISREG(status.st_mode) &&
            ftruncate(stream_, 0) != 0) {
            fail(reasonFor(errno));
        }
        copyInto(stream_);
        break;
    }
    }
    committed_ = true;
}

} // namespace kerrow::audio_files
