// The audio-file reader on any bytes, as a file by name and through a pipe: every kind it
// tells from the first bytes, libsndfile's parsing of what it lets through, the pipe's relay
// and spool. A read ends, whatever the bytes, in samples or an error; never a crash or a hang.

#include "host/audio_files/audio_file.h"
#include "host/program/program_error.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kerrow::audio_files::AudioReader;

void readAll(const std::string& path) {
    try {
        AudioReader reader(path, kerrow::program::Verbosity::Quiet);
        constexpr size_t kFrames = 1024;
        std::vector<float> samples(static_cast<size_t>(reader.channels()) * kFrames);
        std::vector<float*> planes;
        for (int c = 0; c < reader.channels(); ++c) {
            planes.push_back(samples.data() + static_cast<size_t>(c) * kFrames);
        }
        // A header may promise more than the input could hold: a bounded number of reads.
        for (int turn = 0; turn < 256 && reader.read(planes, kFrames) > 0; ++turn) {
        }
    } catch (const kerrow::program::ProgramError&) {
    }
}

// Removed at the end of the run.
struct ScratchFile {
    std::string path;
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& scratchFile() {
    static const ScratchFile scratch{[] {
        std::string name = (std::filesystem::temp_directory_path() / "kerrow-fuzz-XXXXXX").string();
        const int file = mkstemp(name.data());
        if (file < 0) {
            std::abort();
        }
        close(file);
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early leaves the feeder a write error
        return name;
    }()};
    return scratch.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    readAll(path);

    int ends[2];
    if (pipe(ends) != 0) {
        std::abort();
    }
    std::thread feeder([&] {
        for (size_t at = 0; at < size;) {
            const ssize_t put = write(ends[1], data + at, size - at);
            if (put <= 0) {
                break;
            }
            at += static_cast<size_t>(put);
        }
        close(ends[1]);
    });
    readAll("/dev/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    feeder.join();
    return 0;
}
