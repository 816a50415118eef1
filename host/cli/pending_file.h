#pragma once
// An output written under a temporary name beside its destination and renamed over it only
// once complete: a failure part-way never leaves a half-written file under the real name.

#include <string>

namespace kerrow::cli {

class PendingFile {
public:
    // Creates the empty temporary file; throws CliError naming the destination when it
    // cannot be made there.
    explicit PendingFile(std::string destination);
    // Removes the temporary file unless committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write, by name; the writer closes its file before commit.
    const std::string& path() const { return temporary_; }
    const std::string& destination() const { return destination_; }
    // Throws CliError naming the destination and the reason.
    [[noreturn]] void fail(const std::string& reason) const;
    // Renames the finished file to its destination.
    void commit();

private:
    std::string destination_;
    std::string temporary_;
    bool committed_ = false;
};

} // namespace kerrow::cli
