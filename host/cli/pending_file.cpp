#include "host/cli/pending_file.h"

#include "host/cli/cli_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kerrow::cli {

namespace {

// Hidden and unique, in the destination's own directory so that the rename stays on one
// file system and replaces the destination in one step.
std::string temporaryPattern(const std::filesystem::path& destination) {
    const std::filesystem::path directory =
        destination.has_parent_path() ? destination.parent_path() : ".";
    return (directory / ("." + destination.filename().string() + ".XXXXXX")).string();
}

} // namespace

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination)) {
    const std::filesystem::path target(destination_);
    std::error_code ignored;
    if (!target.has_filename() || std::filesystem::is_directory(target, ignored)) {
        fail("it is a directory");
    }
    std::string name = temporaryPattern(target);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        fail(std::strerror(errno));
    }
    temporary_ = std::move(name);
    // mkstemp makes the file private; the finished file gets what any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
}

PendingFile::~PendingFile() {
    if (!committed_ && !temporary_.empty()) {
        std::remove(temporary_.c_str());
    }
}

void PendingFile::fail(const std::string& reason) const {
    throw CliError("cannot write '" + destination_ + "': " + reason);
}

void PendingFile::commit() {
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        fail(std::strerror(errno));
    }
    committed_ = true;
}

} // namespace kerrow::cli
