#pragma once
// One placed module per audio channel through the loaded library, all sharing one host
// handle and so one transfer table, driven in blocks as a host drives them.

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::cli {

class ModuleRack {
public:
    struct Settings {
        std::string libraryPath;
        int32_t channels = 1;
        int32_t sampleRate = 44100;
        int32_t blockSize = 512;
        std::string curveText;
    };

    // Loads the library, places the modules, gives them the curve as the editor meets it
    // and starts their input streaming. Throws CliError when the library cannot be used.
    explicit ModuleRack(const Settings& settings);
    ~ModuleRack();
    ModuleRack(const ModuleRack&) = delete;
    ModuleRack& operator=(const ModuleRack&) = delete;

    // Shapes the first `count` samples of every channel in place; count <= the block size.
    void process(std::vector<std::vector<float>>& channels, int32_t count);
    // Tells the modules their input has stopped.
    void stop();
};

} // namespace kerrow::cli
