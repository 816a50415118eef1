#pragma once
// An output that appears complete or not at all. What is written goes to a temporary file
// first; commit() then puts it where the user asked, in the way that name calls for:
// - a new file, or a plain file with one name: renamed over it, keeping the old file's mode;
// - a file with other hard links: copied into it, so that every name sees the new content;
// - a device, FIFO, socket or standard output ("-"): copied through, in one go at the end;
// - a symbolic link: followed, and its target treated as above.
// A file the user may not write is refused before anything is written, and so is a file that
// exists when it may not be replaced (--no-clobber); devices and streams are written still.

#include <cstdint>
#include <string>

namespace kerrow::audio_files {

// Whether writing `destination` would write into the very file `source` reads ("-" being
// standard output and input): the same file by identity, whatever the names, links and
// "./" say. A name that leads to no file yet is no file read.
bool writesOver(const std::string& destination, const std::string& source);

class PendingFile {
public:
    // Throws ProgramError naming the destination when it cannot be written.
    explicit PendingFile(std::string destination, bool mayReplace = true);
    // Removes the temporary file unless committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A seekable file to write into; it stays ours: the writer must not close it.
    int descriptor() const { return temporary_; }
    const std::string& destination() const { return destination_; }
    // Throws ProgramError naming the destination and the reason.
    [[noreturn]] void fail(const std::string& reason) const;
    // Takes room for about `bytes`, past the end if need be, a step ahead of what is written
    // (see wrote()); commit() gives back what was not used. Data placed at once need not be
    // written out when a rename replaces a file (ext4 writes out what it has held back
    // first). A disk too full for it is no error here.
    void reserve(int64_t bytes);
    // The writer has written about `bytes`: takes the next step of the room reserve() asked.
    void wrote(int64_t bytes);
    // Puts the finished content in place; the writer has flushed it by then.
    void commit();

    enum class Kind { Replace, Overwrite, Stream };
    Kind kind() const { return kind_; }

private:
    void openNamedTemporary(const std::string& directory);
    void openUnnamedTemporary(const std::string& directory);
    void copyInto(int destination) const;
    // Writes the finished content into the target itself, room made for it first.
    void fillTarget() const;

    std::string destination_;
    std::string target_; // the destination with its symbolic links followed
    Kind kind_ = Kind::Replace;
    bool existed_ = false;
    bool mayReplace_ = true;
    int temporary_ = -1;
    std::string temporaryName_; // only while named, for Replace
    int removalSlot_ = -1;
    int stream_ = -1; // the open device, FIFO or standard output, for Stream
    bool committed_ = false;
    bool reserved_ = false;
    int64_t reserveGoal_ = 0;
    int64_t reservedTo_ = 0;
};

} // namespace kerrow::audio_files
