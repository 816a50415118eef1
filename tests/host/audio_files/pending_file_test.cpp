// Every kind of output a PendingFile serves, as a unit: a new or plain file replaced whole, a
// hard-linked file filled in place, a symbolic link followed, a FIFO and standard output
// streamed once complete; refusals before anything is written, and nothing left behind by an
// output that was never committed.

#include "host/audio_files/pending_file.h"
#include "host/program/program_error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace kerrow::audio_files {
namespace {

namespace fs = std::filesystem;
using Kind = PendingFile::Kind;

// Runs PendingFile against a real file system, each test in a fresh temporary directory that
// TearDown deletes. Most tests go through write(), which opens a pending output, sends the bytes
// to its descriptor, commits or not, and lets the object die before the caller looks at the
// result. The tests then read the paths back, and some count the directory's entries, where a
// stray temporary file would show as one too many.
class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so the name has to be a mutable string and dir_
        // can only be set after the call.
        std::string name = (fs::temp_directory_path() / "kerrow-pending-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path at(const std::string& name) const { return dir_ / name; }
    static void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that can't be opened reads as an empty string. On a FIFO this blocks until a writer
    // opens it, and returns once the last writer has closed.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Writes `text` through a PendingFile for `name`, committed unless told otherwise; answers
    // its kind.
    static Kind write(const std::string& name, const std::string& text, bool commit = true) {
        PendingFile pending(name);
        // The leading :: is needed because the fixture's own write() hides the system call.
        EXPECT_EQ(::write(pending.descriptor(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
        if (commit) {
            pending.commit();
        }
        // The kind is copied out first and the destructor runs next, so any cleanup is over when
        // the caller checks the directory.
        return pending.kind();
    }
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

TEST_F(PendingFileTest, ANewOrPlainFileIsReplacedWholeKeepingItsMode) {
    EXPECT_EQ(write(at("new").string(), "fresh"), Kind::Replace);
    EXPECT_EQ(read(at("new")), "fresh");

    put(at("old"), "old content, longer than the new");
    // Mode 0640 differs from both the 0600 of a mkstemp file and the 0644 usual under umask 022,
    // so a mode that wasn't carried over shows.
    fs::permissions(at("old"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        PendingFile pending(at("old").string());
        ASSERT_EQ(::write(pending.descriptor(), "new", 3), 3);
        EXPECT_EQ(read(at("old")), "old content, longer than the new") << "replaced too soon";
        pending.commit();
    }
    EXPECT_EQ(read(at("old")), "new");
    EXPECT_EQ(fs::status(at("old")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 2u) << "a temporary file was left behind";
}

TEST_F(PendingFileTest, AHardLinkedFileIsFilledInPlaceForEveryName) {
    put(at("one"), "old content");
    fs::create_hard_link(at("one"), at("two"));
    // A rename onto "one" would leave "two" with the old content and a link count of 1. Writing in
    // place without truncating would also show, as "new content".
    EXPECT_EQ(write(at("one").string(), "new"), Kind::Overwrite);
    EXPECT_EQ(read(at("one")), "new");
    EXPECT_EQ(read(at("two")), "new");
    EXPECT_EQ(fs::hard_link_count(at("one")), 2u);
}

TEST_F(PendingFileTest, ASymbolicLinkIsFollowedAndStaysALink) {
    put(at("target"), "old");
    // The target is relative, so it has to be resolved against the link's directory, not the
    // working directory.
    fs::create_symlink("target", at("link"));
    EXPECT_EQ(write(at("link").string(), "through the link"), Kind::Replace);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(read(at("target")), "through the link");
}

TEST_F(PendingFileTest, AFifoGetsTheBytesOnceComplete) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    std::string got;
    // Opening either end of a FIFO waits for the other, so reading on this thread would hang.
    std::thread reader([&] { got = read(at("fifo")); });
    EXPECT_EQ(write(at("fifo").string(), "streamed"), Kind::Stream);
    reader.join();
    EXPECT_EQ(got, "streamed");
}

TEST_F(PendingFileTest, DashIsStandardOutput) {
    // Descriptor 1 is put back before the expectations run, so their failure messages reach the
    // real standard output and not the file.
    const int saved = dup(STDOUT_FILENO);
    const int file = open(at("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    const Kind kind = write("-", "to standard output");
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(kind, Kind::Stream);
    EXPECT_EQ(read(at("stdout")), "to standard output");
}

TEST_F(PendingFileTest, AnOutputNeverCommittedLeavesWhatWasThere) {
    put(at("kept"), "kept");
    write(at("kept").string(), "lost", false);
    write(at("never").string(), "lost", false);
    EXPECT_EQ(read(at("kept")), "kept");
    EXPECT_FALSE(fs::exists(at("never")));
    EXPECT_EQ(entries(), 1u) << "a temporary file was left behind";
}

TEST_F(PendingFileTest, RefusesBeforeWritingAnything) {
    put(at("kept"), "kept");
    // With false as the second argument an existing file is refused; the default replaced one in
    // the tests above.
    EXPECT_THROW(PendingFile(at("kept").string(), false), program::ProgramError);
    EXPECT_EQ(read(at("kept")), "kept");
    EXPECT_THROW(PendingFile(dir_.string()), program::ProgramError);
    EXPECT_THROW(PendingFile(dir_.string() + "/"), program::ProgramError);
    EXPECT_THROW(PendingFile(""), program::ProgramError);
    EXPECT_THROW(PendingFile(at("no-such-folder/file").string()), program::ProgramError);
    // The one entry is "kept": no refused constructor left a file behind.
    EXPECT_EQ(entries(), 1u);
}

} // namespace
} // namespace kerrow::audio_files
