/*
 * Feeds a signal block by block through a module made from the library file and joins the output.
 * The host is attached to the module, started with the block size and given rate, curve and input
 * status before any audio; then each turn fills the input buffer, processes it and reads the
 * output buffer.
 */
#include "tests/host/cli/module_driver.h"

#include "tests/boundary/library_file.h"

#include "host/core/audio_host.h"
#include "host/core/module_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kerrow::cli_test {

namespace {

// The module's pins: "shape", "Signal In", "Signal Out".
constexpr int32_t kShape = 0;
constexpr int32_t kSignalIn = 1;
constexpr int32_t kSignalOut = 2;

using kerrow::testing::libraryFile;

} // namespace

std::vector<float> shapeDirectly(const std::vector<float>& input, const std::string& curveText,
                                 int32_t block, int32_t sampleRate) {
    host::AudioHost host; // a table of its own
    host.attach(static_cast<PlugRecord*>(
        libraryFile().makeModule(0, ModuleKind::Audio, &host::hostCallback, host.handle())));
    host.start(block);
    host.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    host.setPinText(kShape, curveText);
    host.setPinStream(kSignalIn, PinStatus::Streaming);

    std::vector<float> output;
    for (size_t done = 0; done < input.size();) {
        // The last block takes what is left: 1200 samples at a `block` of 512 go as 512, 512 and
        // 176. `block` must be above 0, or `done` would never advance.
        const size_t count = std::min(static_cast<size_t>(block), input.size() - done);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(done), count,
                    host.buffer(kSignalIn, count).begin());
        host.processBlock(static_cast<int32_t>(count));
        const std::vector<float>& shaped = host.buffer(kSignalOut, count);
        output.insert(output.end(), shaped.begin(),
                      shaped.begin() + static_cast<std::ptrdiff_t>(count));
        done += count;
    }
    return output;
}

} // namespace kerrow::cli_test
