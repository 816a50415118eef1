#pragma once
// The options of kerrow play, the same in both builds, and what they come to.

#include "frame/editor_interface.h"
#include "host/program/curve_options.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::play {

inline constexpr int32_t kTestSignalRate = 48000;
// The rates the paced clock and the devices serve; --input refuses others: beyond them the
// clock would render as fast as it can, and a recording grow by hundreds of MB a second.
inline constexpr int32_t kLowestPlayRate = 1;
inline constexpr int32_t kHighestPlayRate = 768000;

struct PlayOptions {
    program::CurveOptions curve;
    std::string library;
    std::string size = "200x200";
    std::string signal = "sine";
    double frequency = 220.0;
    double peakVolts = 5.0; // the name and meaning of generate's level option
    std::string input;
    std::string record;
    bool printCurve = false;
    bool quiet = false;
    bool trace = false;
    bool antialias = false;

    // `defaultLibrary` is the library file beside the program.
    void addTo(CLI::App& command, const std::string& defaultLibrary);
};

struct PlayPlan {
    std::string curveText;
    ViewSize view{};
    std::vector<float> loop;
    int32_t sampleRate = kTestSignalRate;
};

// Throws ProgramError for anything the user has to hear of.
PlayPlan planPlay(const PlayOptions& options);

// The file's channels mixed to one, at its own rate. Throws ProgramError.
std::vector<float> readLoopFile(const std::string& path, int32_t& sampleRate);

// Whether recording into `record` would write over the file `input` (by identity).
bool recordsOver(const std::string& record, const std::string& input);

} // namespace kerrow::play
