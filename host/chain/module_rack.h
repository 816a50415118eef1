#pragma once
// One placed module per audio channel through the loaded library, all sharing one host
// handle and so one transfer table, driven in blocks as a host drives them.

#include "host/core/module_library.h"
#include "host/core/session.h"
#include "host/core/shared_tables.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kerrow::chain {

class ModuleRack {
public:
    struct Settings {
        std::string libraryPath;
        int32_t channels = 1;
        int32_t sampleRate = 44100;
        int32_t blockSize = 512;
        std::string curveText;
    };

    // Loads the library and places the modules with the sample rate, the block size and the
    // curve on "shape" from the start, so that each builds its table once. Throws ProgramError
    // when the library cannot be used.
    explicit ModuleRack(const Settings& settings);
    ~ModuleRack();
    ModuleRack(const ModuleRack&) = delete;
    ModuleRack& operator=(const ModuleRack&) = delete;

    // Tells the modules their input streams from now on.
    void start();
    // Shapes the first `count` samples of every channel in place, in blocks of the block size.
    void process(std::span<float* const> channels, int32_t count);
    void process(std::vector<std::vector<float>>& channels, int32_t count);
    // Tells the modules their input has stopped.
    void stop();

    host::Session& module(size_t channel) { return *modules_.at(channel); }
    // The full path of the library file really loaded.
    const std::string& libraryPath() const { return library_->path(); }
    // The text the host holds on the first module's "shape".
    const std::string& shapeText() const;
    // Entries 0..512 of the table the modules share, as they built it; null when they asked
    // for none by the interface's name.
    const float* table() const;

private:
    void place(const Settings& settings);

    std::unique_ptr<host::ModuleLibrary> library_;
    host::SharedTables tables_;
    std::vector<std::unique_ptr<host::Session>> modules_; // declared last: they go first
};

} // namespace kerrow::chain
